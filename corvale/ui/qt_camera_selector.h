#pragma once

#include <QPointer>
#include <QWidget>

#include "corvale/capture/camera_selection.h"

namespace corvale {

// "Camera Selector": a modal list of the cameras present, "OK" and "Cancel".
class QtCameraSelector final : public CameraSelector {
public:
    static constexpr const char* kObjectName = "cameraSelector";
    static constexpr const char* kListName = "cameraList";

    void SetParent(QWidget* parent) { parent_ = parent; }
    std::optional<int> Choose(const std::vector<std::string>& names) override;

private:
    QPointer<QWidget> parent_;
};

}  // namespace corvale
