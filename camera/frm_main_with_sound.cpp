/*
 * Creates a top-level window that owns the screen camera and hands it the stop routine.
 */
#include "camera/frm_main_with_sound.h"

#include "camera/screen_camera.h"

namespace quillo {

TFrmMainWithSound::TFrmMainWithSound(QWidget* owner, std::function<void()> stopRoutine)
    : QWidget(owner, Qt::Window) {
  setObjectName("FrmMainWithSound");
  ScrCamera_ = std::make_unique<TScreenCamera>(std::move(stopRoutine));
}

// Defined here because unique_ptr needs the complete TScreenCamera to delete it.
TFrmMainWithSound::~TFrmMainWithSound() = default;

}  // namespace quillo
