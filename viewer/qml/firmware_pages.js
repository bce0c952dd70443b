.pragma library

// The firmware pages' rules, kept apart from the windows so that each can be
// tested on its own: lookups in the server documents, when updates may run,
// proposed file names and the rescue tool's register script.

// The entries named by a {"stable": [...], "beta": [...]} object in a pool.
function entriesOf(list, pool) {
    const out = { stable: [], beta: [] }
    if (!list || !pool)
        return out
    for (const channel of ["stable", "beta"]) {
        const keys = Array.isArray(list[channel]) ? list[channel] : []
        for (const key of keys) {
            const entry = pool[key]
            if (entry && typeof entry === "object")
                out[channel].push(entry)
        }
    }
    return out
}

// Bridge page: the first UVC series (document order) whose prefix occurs in the device name.
function bridgeLookup(firmwareList, cameraModules, deviceName) {
    const result = { prefix: "ZTI_UVC", stable: [], beta: [], matched: false }
    if (!firmwareList || !cameraModules || !cameraModules.series)
        return result
    const series = cameraModules.series
    for (const name of Object.keys(series)) {
        const entry = series[name]
        if (!entry || entry.interface !== "UVC")
            continue
        const prefix = String(name).split(" ")[0]
        if (prefix === "" || String(deviceName).indexOf(prefix) < 0)
            continue
        const key = entry.firmware_list
        const found = entriesOf(firmwareList[key], firmwareList[key + "_pool"])
        result.prefix = prefix
        result.stable = found.stable
        result.beta = found.beta
        result.matched = true
        return result
    }
    return result
}

// Sensor page: the product name, "-M" for a monochrome module.
function sensorLookupName(productName, colorSpace) {
    return colorSpace === "M" ? productName + "-M" : productName
}

function sensorLookup(firmwareList, lookupName) {
    if (!firmwareList || !firmwareList.isp_firmware)
        return { stable: [], beta: [] }
    return entriesOf(firmwareList.isp_firmware[lookupName], firmwareList.isp_firmware_pool)
}

// Sensor page of a module whose header cannot be read, so that it has no
// product name: the entries of every product of the device's family, the
// names whose first blank-separated word is the family's (as "ZTI Camera
// Module" and "ZTI Camera Module-M" of ZTI). Each is a copy that carries its
// product name, for the page to show which module it is for.
function sensorFamilyLookup(firmwareList, family) {
    const out = { stable: [], beta: [] }
    if (!firmwareList || !firmwareList.isp_firmware || !family)
        return out
    for (const product of Object.keys(firmwareList.isp_firmware)) {
        if (String(product).split(" ")[0] !== family)
            continue
        const found = entriesOf(firmwareList.isp_firmware[product], firmwareList.isp_firmware_pool)
        for (const channel of ["stable", "beta"]) {
            for (const entry of found[channel])
                out[channel].push(Object.assign({}, entry, { product: product }))
        }
    }
    return out
}

// The downloader result of a download the user cancelled (Camera::kDownloadCancelled).
const downloadCancelled = -2

// The update buttons: streaming or time-out; on the bridge page also a bridge
// that left its camera firmware (occupied, product id "0000").
function updateEnabled(bridge, status, productId, statuses) {
    if (status === statuses.streaming || status === statuses.timeout)
        return true
    return bridge && status === statuses.occupied && productId === "0000"
}

// A bridge update that did not reach the camera (2: another device waited in
// its boot loader, nothing was written; 3: the write went into another
// device's controller): what the user does, "" for any other result. A retry
// would write blindly again.
function bridgeRescueText(err) {
    const rescueTool = "the rescue tool (Meta+K, Meta+Q, Meta+J)"
    if (err === 2)
        return "Another device is waiting in its boot loader.\nPlease rescue it first with " + rescueTool + "."
    if (err === 3)
        return "The update did not reach this camera.\nPlease rescue it with " + rescueTool + "."
    return ""
}

// What a firmware page shows at the end of an update: kind "success", "replug" or "failed", and
// the message. A sensor update's success depends on the camera: mipi, or newBridge (its USB
// firmware was newer than 23.12.01 when the update began).
function sensorResult(err, mipi, newBridge) {
    if (err === 0) {
        if (mipi)
            return { kind: "success", text: "Update Successful! Please reboot system." }
        if (newBridge)
            return { kind: "success", text: "" }
        return { kind: "replug", text: "Update Successful! Please unplug and replug the Camera." }
    }
    if (err === -5)
        return { kind: "failed",
                 text: "The firmware file does not match the device.\nPlease verify that the file is correct." }
    return { kind: "failed", text: "Error Code: Update failed, Something went wrong!" }
}

function bridgeResult(err) {
    if (err === 0)
        return { kind: "success", text: "" }
    const rescueText = bridgeRescueText(err)
    return { kind: "failed", text: rescueText !== "" ? rescueText : "Update failed, Something went wrong!" }
}

// The same result as an alert's text, for when its page is gone.
function resultAlertText(result) {
    return result.text !== "" ? result.text : "Update Successful!"
}

// The list line of an entry: its version, " (now)" for the camera's current one.
function entryLabel(entry, currentVersion) {
    return entry.version + (entry.version === currentVersion ? " (now)" : "")
}

function proposedFileName(bridge, prefix, lookupName, colorSpace, version) {
    if (bridge)
        return prefix + "_" + version + ".img"
    return lookupName + "_" + (colorSpace === "M" ? "Mono" : "Color") + "_" + version + ".bin"
}

// The register script: one command per line, fields split at commas as they
// are. api holds the six register calls. One result line per script line; after
// a failure the rest are empty and not run; unknown words and wrong field counts
// give an empty line.
function runRegisterScript(text, api) {
    const commands = {
        "GR": { fields: 5, read: true, call: f => api.getGenI2CRead(f[1], f[2], f[3], f[4]) },
        "GW": { fields: 6, read: false, call: f => api.setGenI2CWrite(f[1], f[2], f[3], f[4], f[5]) },
        "SR": { fields: 3, read: true, call: f => api.getSensorReg(f[1], f[2]) },
        "SW": { fields: 4, read: false, call: f => api.setSensorReg(f[1], f[2], f[3]) },
        "AR": { fields: 2, read: true, call: f => api.getAP1302I2CRead(f[1]) },
        "AW": { fields: 3, read: false, call: f => api.setAP1302I2CRead(f[1], f[2]) },
    }
    const results = []
    let failed = false
    for (const raw of String(text).split("\n")) {
        const line = raw.trim()
        const fields = line.split(",")
        const command = Object.prototype.hasOwnProperty.call(commands, fields[0]) ? commands[fields[0]] : null
        if (failed || !command || fields.length !== command.fields) {
            results.push("")
            continue
        }
        const answer = command.call(fields)
        if (command.read && answer !== "" && answer !== undefined && answer !== null) {
            results.push(line + "-->TRUE, " + answer)
        } else if (!command.read && answer === true) {
            results.push(line + "-->TRUE")
        } else {
            results.push(line + "-->FALSE")
            failed = true
        }
    }
    return results.join("\n")
}
