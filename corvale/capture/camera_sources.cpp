/*
 * Builds the camera listing from three sources: the system's video sources through a GStreamer
 * device monitor, the simulated camera, and network servers. It also checks whether a listed entry
 * can be opened. Each entry's id prefix ("v4l2:", "sim:", or a network address) tells BindCamera
 * how to check it. ChooseCamera feeds a fresh listing and BindCamera into SelectCamera.
 */
#include "corvale/capture/camera_sources.h"

#include <gst/gst.h>

#include "corvale/capture/camera_address.h"
#include "corvale/mount/indi_telescope.h"
#include "corvale/mount/network_devices.h"

namespace corvale {

namespace {

// Takes "api.v4l2.path" when present, else "device.path", and gives an empty string when neither
// is set. The properties structure is a copy and is freed here.
std::string DevicePath(GstDevice* device) {
    GstStructure* properties = gst_device_get_properties(device);
    std::string path;
    if (properties != nullptr) {
        for (const char* key : {"api.v4l2.path", "device.path"}) {
            const char* value = gst_structure_get_string(properties, key);
            if (value != nullptr) {
                path = value;
                break;
            }
        }
        gst_structure_free(properties);
    }
    return path;
}

// False when the system's video sources cannot be listed at all.
bool AddVideoDevices(std::vector<CameraEntry>& cameras) {
    // GStreamer is initialised with no arguments only if nothing has initialised it yet.
    if (!gst_is_initialized()) {
        gst_init(nullptr, nullptr);
    }
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    // A monitor that cannot start is the only case that reports the system listing as impossible.
    if (!gst_device_monitor_start(monitor)) {
        gst_object_unref(monitor);
        return false;
    }
    GList* devices = gst_device_monitor_get_devices(monitor);
    for (GList* item = devices; item != nullptr; item = item->next) {
        GstDevice* device = GST_DEVICE(item->data);
        const std::string path = DevicePath(device);
        gchar* name = gst_device_get_display_name(device);
        // Only devices the capture can open again by path; a nameless one is not offered.
        if (!path.empty() && name != nullptr && name[0] != '\0') {
            cameras.push_back({name, "v4l2:" + path});
        }
        g_free(name);
    }
    // The list and each device in it hold references, and both are dropped here.
    g_list_free_full(devices, gst_object_unref);
    gst_device_monitor_stop(monitor);
    gst_object_unref(monitor);
    return true;
}

}  // namespace

CameraList ListCameras(const CameraSources& sources) {
    CameraList list;
    bool listed = true;
    if (sources.videoDevices) {
        listed = AddVideoDevices(list.cameras);
    }
    if (sources.simulator) {
        list.cameras.push_back({kSimulatedCameraName, kSimulatedCameraId});
    }
    for (const NetworkDevice& device :
         ListNetworkDevices(sources.network, "camera", kIndiCcdInterface)) {
        list.cameras.push_back({device.label, FormatCameraAddress(device.address)});
    }
    // Only an empty list ends the program; other sources make up for missing video devices.
    if (list.cameras.empty() && !listed) {
        list.status = CameraListStatus::kNoCategory;
    }
    return list;
}

bool BindCamera(const CameraEntry& camera) {
    const std::string& id = camera.id;
    // rfind(prefix, 0) == 0 is a prefix test. Simulated and "gst:" ids pass without any check. A
    // "v4l2:" id only needs the v4l2src element to exist; the device itself is not opened.
    if (id == kSimulatedCameraId || id.rfind("gst:", 0) == 0) {
        return true;
    }
    if (id.rfind("v4l2:", 0) == 0) {
        if (!gst_is_initialized()) {
            gst_init(nullptr, nullptr);
        }
        GstElementFactory* factory = gst_element_factory_find("v4l2src");
        if (factory == nullptr) {
            return false;
        }
        gst_object_unref(factory);
        return true;
    }
    // Any other id counts as bindable when it parses as a network camera address. No server is
    // contacted, and the parse error text is discarded.
    std::string ignored;
    return ParseCameraAddress(id, &ignored).has_value();
}

CameraChoice ChooseCamera(const CameraSources& sources, const std::string& currentName, bool force,
                          CameraSelector* selector, LogSink* log) {
    return SelectCamera(ListCameras(sources), currentName, force, selector, &BindCamera, log);
}

}  // namespace corvale
