.pragma library
.import com.quorlane.util 1.0 as Util

// The texts that stand in for a camera picture, by condition.
function lines(kind) {
    switch (kind) {
    case "firmware":
        return ["Your Kyverolink camera requires a newer firmware.", "Download the Kyverolink Utility to upgrade."]
    case "noCamera":
        return ["Currently no camera is connected or detected.", "Turn off your system and connect a Kyverolink camera."]
    case "pip":
        return ["The video is in Picture-in-Picture (PiP) mode.", "Click on the button below to exit."]
    case "select":
        return ["Please select camera from the dropdown menu",
                "Check to make sure that it's connected and installed properly."]
    case "stop":
        return ["We can't find your camera",
                "Check to make sure that it's connected and installed properly. that it isn't being blocked by anti-virus software, and that your camera drivers are up to date."]
    case "occupied":
        return ["Close other apps", "It looks like another app is using the camera already"]
    default:
        return []
    }
}

// The condition of a picture: "" while it can show.
function kind(productId, pipOpen, hasDevice, status, stoppedKind, loadingKind) {
    if (productId === "ffff" || productId === "FFFF")
        return "firmware"
    if (productId === "0000")
        return "noCamera"
    if (pipOpen)
        return "pip"
    if (!hasDevice)
        return "noDevices"
    if (status === Util.Utils.KY_CAM_STOP)
        return stoppedKind
    if (status === Util.Utils.KY_CAM_OCCUPIED)
        return "occupied"
    if (status === Util.Utils.KY_CAM_LOADING)
        return loadingKind
    return ""
}
