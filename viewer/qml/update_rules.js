.pragma library

// The update decisions of the main window and the update pages.

// The first four parts of a dotted version as numbers; each part keeps only
// its digits, and a missing or empty part counts 0. Parts are compared one by
// one, so a part of three digits cannot shift into the next one.
function versionPrefix(text) {
    const parts = String(text === undefined || text === null ? "" : text).split(".")
    const prefix = []
    for (let i = 0; i < 4; ++i) {
        const digits = i < parts.length ? parts[i].replace(/[^0-9]/g, "") : ""
        prefix.push(digits === "" ? 0 : Number(digits))
    }
    return prefix
}

function prefixGreater(a, b) {
    for (let i = 0; i < 4; ++i) {
        if (a[i] !== b[i])
            return a[i] > b[i]
    }
    return false
}

function isBeta(version) {
    return String(version).indexOf("beta") >= 0
}

// The entry of the running version's channel (Windows keys).
function runningEntryKey(running) {
    return isBeta(running) ? "kyveroviewer_windows_x64_beta" : "kyveroviewer_windows_x64"
}

function chosenEntryKey(betaUpdate) {
    return betaUpdate ? "kyveroviewer_windows_x64_beta" : "kyveroviewer_windows_x64"
}

// hasNewVersion: an update is shown ("Update ready to download"), also when the
// chosen channel differs from the running one; offer: the pop-up may open.
// A document without the running channel's entry throws, and nothing is offered.
function check(doc, running, skipVersion, betaUpdate) {
    const server = versionPrefix(doc[runningEntryKey(running)].version)
    const local = versionPrefix(running)
    // A skipped version of the other channel does not hold back this one's.
    const skip = versionPrefix(isBeta(running) !== isBeta(skipVersion) ? "" : skipVersion)
    const newer = prefixGreater(server, local)
    return {
        hasNewVersion: newer || isBeta(running) !== betaUpdate,
        offer: newer && prefixGreater(server, skip)
    }
}

// Notes from a server document: only an array of texts counts, and at most
// maxNoteLines lines of at most maxNoteLength characters are shown; anything
// else (an object with a length, one long text, numbers) gives no notes.
const maxNoteLines = 100
const maxNoteLength = 500

function noteLines(value) {
    if (!Array.isArray(value) || !value.every(line => typeof line === "string"))
        return []
    return value.slice(0, maxNoteLines).map(line => line.length > maxNoteLength ? line.slice(0, maxNoteLength) : line)
}

// The release notes of an entry as the App Updater window shows them.
function releaseNotes(entry) {
    let text = "KyveroViewer " + entry.version + " includes the following improvements and bug fixes:"
    const lines = noteLines(entry.description)
    for (let i = 0; i < lines.length; ++i)
        text += "\n  " + (i + 1) + ". " + lines[i]
    return text
}

// An address setting, or its default in the reserved .invalid domain.
function address(controller, key, fallback) {
    const configured = controller.getSettingValue(key)
    return configured ? configured : fallback
}
