// The capture backends behind MakeFrameSource, and the token store's two
// calls they share. Internal to the capture library.
#pragma once

#include <memory>
#include <string>

#include "platform/capture/frame_source.h"

namespace plat {

std::unique_ptr<FrameSource> MakeX11FrameSource();
std::unique_ptr<FrameSource> MakePortalFrameSource();
std::string LoadRestoreToken();
void StoreRestoreToken(const std::string& token);

}  // namespace plat
