/*
 * Shows the demonstration page in a web view above a bar with a close button. The constructor
 * builds the controls, then FormCreate() gives them picture and title; the page is loaded on
 * showing, not on construction.
 */
#include "app/frm_help.h"

#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/texts.h"
#include "app/web_pages.h"

namespace quillo {

// Qt::Window makes this a top-level window although it has an owner; the owner still deletes it.
TFrmHelp::TFrmHelp(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName("FrmHelp");
  // Closing the help never ends the program.
  setAttribute(Qt::WA_QuitOnClose, false);
  auto* content = new QWidget(this);
  SetBackground(content, kBackground);
  auto* box = new QVBoxLayout(content);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  WebBrowser1 = new plat::WebView(content);
  WebBrowser1->setObjectName("WebBrowser1");
  WebBrowser1->setFrameShape(QFrame::NoFrame);
  WebBrowser1->document()->setDocumentMargin(16);
  box->addWidget(WebBrowser1, 1);
  PnlBar = new QWidget(content);
  PnlBar->setObjectName("PnlBar");
  SetBackground(PnlBar, kBackground);
  auto* bar = new QHBoxLayout(PnlBar);
  bar->setContentsMargins(8, 4, 8, 4);
  bar->addStretch(1);
  BtnClose = new SpeedButton("BtnClose", QStringLiteral("关闭"), QString(), PnlBar);
  bar->addWidget(BtnClose);
  box->addWidget(PnlBar);
  ApplySkinEdges(this, content);
  connect(BtnClose, &QToolButton::clicked, this, [this] { BtnCloseClick(); });
  FormCreate();
  // The normal-state size; the window is shown maximised.
  resize(964, 756);
}

void TFrmHelp::FormCreate() {
  BtnClose->LoadPicture("cancel");
  setWindowTitle(QStringLiteral("%1 %2").arg(Texts().aboutPrefix, Texts().title));
}

void TFrmHelp::FormShow() { WebBrowser1->Navigate(QUrl(DemoPageAddress())); }

void TFrmHelp::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Spontaneous show events come from the window system, for instance when a minimised window is
  // restored; skipping them keeps the reader's place in the page.
  if (!e->spontaneous()) FormShow();
}

}  // namespace quillo
