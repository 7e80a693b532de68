// The three web addresses of the shell and the banner marker. The addresses
// are settings of the build (CMake cache values QUILLO_HOME_PAGE,
// QUILLO_DEMO_PAGE, QUILLO_UPDATE_PAGE), each overridable at run time by the
// environment variable of the same name. A setting without a scheme names a
// page shipped with the program: the file of that name in the program's
// folder when it is there, else the copy compiled into the program. So by
// default nothing needs the network.
#pragma once

#include <QString>

namespace quillo {

// The text every banner page carries in its body; a page without it is no
// banner page. Lower case, so it matches the lower-cased body markup.
inline constexpr char kBannerMarker[] = "quillo-banner-page-7f3a9c21e04b6d58";
static_assert(sizeof(kBannerMarker) - 1 == 35, "the banner marker is 35 characters");

QString HomePageAddress();
QString DemoPageAddress();
QString UpdatePageAddress();
// The update page with its query: "%s?v=%s&n=%1.1f" (empty version text, 2.3).
QString UpdatePageQueryAddress();

// A setting turned into an address (see above).
QString ResolvePageAddress(const QString& setting);

// Whether a page's body markup makes it a banner page: location and
// document present, and the lower-cased body carries the marker.
bool IsBannerPage(const QString& location, const QString& documentMarkup,
                  const QString& bodyOuterHtml);

}  // namespace quillo

namespace quillo {

// Opens a web address with the desktop's browser; an address without "://"
// gets "http://" in front. The address reaches the opener as one argument,
// never through a shell. Errors are ignored; false when nothing was started.
bool OpenUrl(const QString& address);
// Opens a path or address unchanged with the desktop's default program.
bool OpenDocument(const QString& pathOrAddress);

}  // namespace quillo
