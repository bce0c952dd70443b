import QtQuick
import QtQuick.Controls
import QtTest
import com.quorlane.util

// Every file and folder dialog of the viewer, opened from its real page: a
// window of its own over its opener, in the expected folder; cancelling
// changes nothing; accepting hands the controller the decoded local path,
// here always with a space and a "%" in it.
TestCase {
    id: testCase
    name: "Dialogs"
    when: windowShown

    property var mainWindow: null
    property string downloads: ""
    property string pictures: ""
    property int importedBefore: 0

    SignalSpy { id: logSpy; target: logger; signalName: "sendLogger" }
    SignalSpy { id: profilesSpy; target: kyveroViewer; signalName: "profilesNameChanged" }
    SignalSpy { id: downloadSpy; target: kyveroViewer; signalName: "downloaderFinished" }
    SignalSpy { id: uvcFinished; target: kyveroViewer; signalName: "uVCUpdaterFinished" }
    SignalSpy { id: ispFinished; target: kyveroViewer; signalName: "iSPUpdaterFinished" }
    SignalSpy { id: rescueFinished; target: kyveroViewer; signalName: "rescueUVCFinished" }

    function initTestCase() {
        const root = simulator.dataFolder() + "/dialogs"
        downloads = root + "/down load 100%"
        pictures = root + "/my pictures 50%"
        verify(simulator.setUserFolder("", ""))
        verify(simulator.setUserFolder("DOWNLOAD", downloads))
        compare(kyveroViewer.getDownloadPath(), downloads)
    }
    function cleanupTestCase() {
        simulator.setUserFolder("", "")
    }
    function init() {
        simulator.reset()
        simulator.removeFolder(downloads)
        simulator.makeFolder(downloads)
        verify(DialogSupport.check())
    }
    function cleanup() {
        firmwareFixture.skipWaits(false)
        if (mainWindow) {
            mainWindow.destroy()
            mainWindow = null
        }
        for (let i = 0; i < 8; ++i)
            kyveroViewer.setCameraClose(i)
        wait(300)
        simulator.reset()
        DialogSupport.check()
    }

    function openWindow() {
        kyveroViewer.setAutoRefresh(false)
        kyveroViewer.enableViewer = 1
        const component = Qt.createComponent("qrc:/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        mainWindow = component.createObject(null)
        tryVerify(() => mainWindow.visible && mainWindow.devList !== undefined, 3000)
        return mainWindow
    }
    // Slot 0 streams the maker camera, with one saved profile.
    function streamWithProfile() {
        simulator.plug("zti")
        const w = openWindow()
        kyveroViewer.setDeviceWithProfile(0, w.devList.id[0], -1)
        tryCompare(w, "cameraStatus", Utils.KY_CAM_STREAMING, 8000)
        w.deviceDropdownIndex = 0
        const add = findChild(w.contentItem, "profileAdd")
        tryVerify(() => add.enabled, 3000)
        const saved = () => simulator.dataFile("profiles.json").split("\"CameraProfile\"").length - 1
        const savedBefore = saved()
        add.clicked()
        findChild(w.contentItem, "profileSave").clicked()
        // Store commands run on the slot's queue: the new profile's content lands shortly.
        tryVerify(() => saved() === savedBefore + 1, 5000, "the queued save landed")
        return w
    }
    // Profiles in the viewer's store, of every camera.
    function storedProfiles() {
        return simulator.dataFile("profiles.json").split("\"ProfileName\"").length - 1
    }
    function toolsPage() { return findChild(mainWindow.contentItem, "toolsPage") }

    // Each opener: how its window is reached, the dialog window's name and title, the
    // window it belongs to, the start folder, what accepting must have done.
    // prepare(w) returns the page that holds the dialog window; open(page) opens it.
    function openers() {
        return [
            { tag: "bridge firmware file", click: true, title: "Select firmware file", host: "firmwareFileWindow",
              prepare: (w) => {
                  verify(firmwareFixture.installProgrammer())
                  firmwareFixture.skipWaits(true)
                  return w.openUVCUpdate()
              },
              opener: (page) => page, folder: () => downloads,
              pick: (page) => {
                  verify(firmwareFixture.copyFixture("camera_firmware.img", downloads + "/bridge fw 7%.img"))
                  return downloads + "/bridge fw 7%.img"
              },
              open: (page) => page.openFileDialog(),
              accepted: (page) => {
                  verify(mainWindow.isUpdating)
                  tryVerify(() => uvcFinished.count > 0, 30000)
                  compare(uvcFinished.signalArguments[0][0], 0)  // the file was read and flashed
              },
              unchanged: () => verify(!mainWindow.isUpdating) },
            { tag: "sensor firmware file", click: true, title: "Select firmware file", host: "firmwareFileWindow",
              prepare: (w) => w.openISPUpdate(),
              opener: (page) => page, folder: () => downloads,
              pick: () => {
                  verify(simulator.writeFile(downloads + "/sensor fw 7%.bin", "not a sensor image"))
                  return downloads + "/sensor fw 7%.bin"
              },
              open: (page) => page.openFileDialog(),
              accepted: (page) => {
                  tryVerify(() => ispFinished.count > 0, 5000)
                  compare(ispFinished.signalArguments[0][0], -5)
              },
              unchanged: () => verify(!mainWindow.isUpdating) },
            { tag: "download to PC", title: "Save firmware file as", host: "firmwareSaveWindow",
              prepare: (w) => {
                  const page = w.openUVCUpdate()
                  page.chosen = { version: "25.01.02.03", url: firmwareFixture.serve("/fw/d.img", "camera_firmware.img") }
                  return page
              },
              opener: (page) => page, folder: () => downloads,
              pick: (page) => downloads + "/" + page.filePrefix + "_25.01.02.03.img",
              open: (page) => page.openSaveDialog(),
              accepted: (page, path) => {
                  tryVerify(() => downloadSpy.count > 0, 10000)
                  verify(downloadSpy.signalArguments[0][0] >= 0)
                  verify(simulator.fileExists(path), path)
              },
              unchanged: () => compare(simulator.files(downloads), []) },
            { tag: "import profile", click: true, title: "Select profile file to import", host: "importProfileWindow",
              prepare: (w) => toolsPage(),
              opener: () => mainWindow, folder: () => downloads,
              pick: () => {
                  kyveroViewer.exportProfile(0, downloads + "/pro file 9%.json")
                  // Queued behind the add and the save: once it is written, so are they.
                  tryVerify(() => simulator.fileExists(downloads + "/pro file 9%.json"), 3000)
                  importedBefore = storedProfiles()
                  profilesSpy.clear()
                  return downloads + "/pro file 9%.json"
              },
              open: (page) => page.openImportDialog(),
              accepted: () => {
                  tryVerify(() => profilesSpy.count > 0, 5000)
                  compare(storedProfiles(), importedBefore + 1)
              },
              unchanged: () => compare(storedProfiles(), importedBefore) },
            { tag: "export profile", title: "Save profile as", host: "exportSaveWindow",
              prepare: (w) => {
                  const page = w.openProfileExport()
                  page.profileChoice.currentIndex = 0
                  page.refreshAvailable()
                  verify(page.saveButton.enabled)
                  return page
              },
              opener: (page) => page, folder: () => downloads,
              pick: (page) => downloads + "/" + page.profileChoice.currentText + ".json",
              open: (page) => page.saveButton.clicked(),
              accepted: (page, path) => tryVerify(() => simulator.fileExists(path), 3000, path),
              unchanged: () => compare(simulator.files(downloads), []) },
            { tag: "options image folder", title: "Select image folder", host: "folderWindow", folderDialog: true,
              prepare: (w) => {
                  verify(simulator.makeFolder(pictures + "/empty 1%"))
                  kyveroViewer.setImagePath(pictures)
                  return w.openChild(w.optionsWindow)
              },
              opener: () => mainWindow, folder: () => pictures,
              pick: () => pictures + "/empty 1%",
              open: (page) => findChild(page.contentItem, "imageFolderButton").clicked(),
              accepted: (page, path) => compare(kyveroViewer.getImagePath(), path),
              unchanged: () => compare(kyveroViewer.getImagePath(), pictures) },
            { tag: "options video folder", title: "Select video folder", host: "folderWindow", folderDialog: true,
              prepare: (w) => {
                  verify(simulator.makeFolder(pictures + "/empty 1%"))
                  kyveroViewer.setVideoPath(pictures)
                  return w.openChild(w.optionsWindow)
              },
              opener: () => mainWindow, folder: () => pictures,
              pick: () => pictures + "/empty 1%",
              open: (page) => findChild(page.contentItem, "videoFolderButton").clicked(),
              accepted: (page, path) => compare(kyveroViewer.getVideoPath(), path),
              unchanged: () => compare(kyveroViewer.getVideoPath(), pictures) },
            { tag: "log to file", title: "Save problem report", host: "exportReportWindow",
              prepare: (w) => w,
              opener: () => mainWindow, folder: () => downloads,
              pick: () => null, after: () => downloads + "/" + mainWindow.reportFileName,
              open: () => findChild(toolsPage(), "logToFile").clicked(),
              accepted: (page, path) => verify(simulator.fileExists(path), path),
              unchanged: () => compare(simulator.files(downloads), []) },
            { tag: "report export", title: "Save problem report", host: "exportReportWindow",
              prepare: (w) => w.openReportWindow(),
              opener: (page) => page, folder: () => downloads,
              pick: () => null, after: () => downloads + "/" + mainWindow.reportFileName,
              open: (page) => findChild(page.contentItem, "reportExport").clicked(),
              accepted: (page, path) => verify(simulator.fileExists(path), path),
              unchanged: () => compare(simulator.files(downloads), []) },
            { tag: "rescue image", click: true, title: "Select firmware image", host: "rescueImageWindow",
              prepare: (w) => {
                  firmwareFixture.skipWaits(true)
                  return w.openRescueTool()
              },
              opener: (page) => page, folder: () => downloads,
              pick: () => {
                  verify(simulator.writeFile(downloads + "/rescue 3%.img", "no image"))
                  return downloads + "/rescue 3%.img"
              },
              open: (page) => findChild(page.contentItem, "rescueImageButton").clicked(),
              accepted: () => {
                  verify(mainWindow.isUpdating)
                  tryVerify(() => rescueFinished.count > 0, 20000)
                  verify(rescueFinished.signalArguments[0][0] !== 0)  // no boot-loader device here
              },
              unchanged: () => verify(!mainWindow.isUpdating) },
        ]
    }

    function hostOf(page, name) {
        const host = findChild(page, name) || findChild(mainWindow, name)
        verify(host, name)
        return host
    }

    function test_opener_data() {
        return openers().map((o) => ({ tag: o.tag, opener: o.tag, accept: false })).concat(
               openers().map((o) => ({ tag: o.tag + ", accepted", opener: o.tag, accept: true })))
    }
    function test_opener(data) {
        const o = openers().find((entry) => entry.tag === data.opener)
        const w = streamWithProfile()
        const page = o.prepare(w)
        verify(page)
        let path = o.pick(page)
        const host = hostOf(page, o.host)
        uvcFinished.clear()
        ispFinished.clear()
        rescueFinished.clear()
        downloadSpy.clear()
        o.open(page)

        tryVerify(() => host.visible, 2000)
        if (o.after)
            path = o.after(page)
        compare(host.title, o.title)
        verify(host.transientParent === o.opener(page), "transient for " + host.transientParent)
        compare(host.modality, Qt.ApplicationModal)
        verify(host.width >= 720 && host.height >= 480)
        verify(host.dialog.visible)
        verify(host.dialog.parentWindow === host)
        compare(mainWindow.urlToPath(host.dialog.currentFolder), o.folder())
        // Centred on the window it belongs to.
        const over = o.opener(page)
        verify(Math.abs(host.x + host.width / 2 - (over.x + over.width / 2)) <= 1)

        if (!data.accept) {
            host.dialog.reject()
            tryVerify(() => !host.visible, 2000)
            wait(200)
            o.unchanged(page)
            return
        }
        // What the user has picked: the file clicked in the list, the folder's one entry, or the proposed name.
        if (o.click) {
            // As a click on the file listed in the start folder does.
            let impl = null
            tryVerify(() => (impl = simulator.quickFileDialog(host)) !== null, 3000)
            impl.selectedFile = mainWindow.folderUrl(path)
        }
        const chosen = () => o.folderDialog ? host.dialog.selectedFolder : host.dialog.selectedFile
        tryVerify(() => mainWindow.urlToPath(chosen()) === path, 3000,
                  "picked " + chosen() + ", wanted " + path)
        verify(path.indexOf(" ") >= 0 && path.indexOf("%") >= 0, path)
        host.dialog.accept()
        tryVerify(() => !host.visible, 2000)
        o.accepted(page, path)
    }

    // The save dialogs: a name the user types, confirmed with Return or keypad Enter or not, maybe
    // changed after that, then the accept button. An absolute path is taken as it is, "~" as the
    // home folder; a new name is taken in a folder without a matching file; a target that cannot
    // be written shows an alert that names it. A same-named file in the folder shown is never touched.
    function test_saveDialogs_data() {
        const rows = []
        const confirms = [{ tag: "", key: 0, modifiers: 0 }, { tag: "Return", key: Qt.Key_Return, modifiers: 0 },
                          { tag: "keypad Enter", key: Qt.Key_Enter, modifiers: Qt.KeypadModifier }]
        for (const o of [{ tag: "export profile", ext: ".json" }, { tag: "log to file", ext: ".zip" },
                         { tag: "report export", ext: ".zip" }, { tag: "download to PC", ext: ".img" }]) {
            const row = (kind, confirm, then) => rows.push({
                tag: [o.tag, kind, confirm.tag, then].filter((part) => part).join(", "),
                opener: o.tag, ext: o.ext, kind: kind, key: confirm.key, modifiers: confirm.modifiers, then: then })
            for (const kind of ["typed absolute path", "new name in an empty folder", "failing target"]) {
                for (const confirm of confirms)
                    row(kind, confirm, "")
            }
            row("typed home path", confirms[1], "")
            for (const then of ["then the name edited", "then a relative name", "then another folder and a name"])
                row("typed absolute path", confirms[1], then)
        }
        return rows
    }
    function test_saveDialogs(data) {
        const o = openers().find((entry) => entry.tag === data.opener)
        const w = streamWithProfile()
        const page = o.prepare(w)
        verify(page)
        const host = hostOf(page, o.host)
        const elsewhere = simulator.dataFolder() + "/dialogs/else where 5%"
        simulator.removeFolder(elsewhere)
        const home = simulator.homeFolder() + "/typed 1%" + data.ext
        simulator.removeFile(home)

        let typed = ""
        let expected = ""
        // A file of the same name in the folder shown, where the typed name must not land.
        let decoy = ""
        if (data.kind === "typed absolute path") {
            verify(simulator.makeFolder(elsewhere))
            typed = elsewhere + "/typed 1%" + data.ext
            expected = typed
            decoy = downloads + "/typed 1%" + data.ext
        } else if (data.kind === "typed home path") {
            typed = "~/typed 1%" + data.ext
            expected = home
            decoy = downloads + "/typed 1%" + data.ext
        } else if (data.kind === "new name in an empty folder") {
            typed = "new name 3%" + data.ext
            expected = downloads + "/new folder 2%/" + typed
        } else {
            verify(simulator.writeFile(downloads + "/plain file 4%", "a file, not a folder"))
            typed = downloads + "/plain file 4%/lost 6%" + data.ext
            expected = typed
            decoy = downloads + "/lost 6%" + data.ext
        }
        if (decoy)
            verify(simulator.writeFile(decoy, "not to be replaced"))
        o.open(page)
        tryVerify(() => host.visible && host.dialog.visible, 2000)
        let impl = null
        tryVerify(() => (impl = simulator.quickFileDialog(host)) !== null, 3000)
        const goTo = (folder) => {
            verify(simulator.makeFolder(folder))
            // As the breadcrumb bar or a double click on the folder goes there.
            impl.currentFolder = mainWindow.folderUrl(folder)
            tryVerify(() => mainWindow.urlToPath(impl.currentFolder) === folder, 2000)
        }
        if (data.kind === "new name in an empty folder")
            goTo(downloads + "/new folder 2%")

        const field = simulator.findItem(host, "fileNameTextField")
        verify(field && field.visible)
        // Keystrokes; the field finishes editing on Return or Enter, and when the press on the button takes its focus.
        simulator.typeInto(field, typed)
        compare(field.text, typed)
        if (data.key) {
            simulator.pressKey(field, data.key, data.modifiers)
            verify(host.dialog.visible)
            // The field keeps naming what was typed, not a bare name in the folder shown.
            compare(field.text, typed)
        }
        // Changed after the confirmation: the first typed path is left alone.
        const untouched = []
        if (data.then === "then the name edited") {
            for (let i = 0; i < data.ext.length; ++i)
                simulator.pressKey(field, Qt.Key_Backspace)
            simulator.typeInto(field, "2" + data.ext, false)
            expected = elsewhere + "/typed 1%2" + data.ext
            untouched.push(typed)
        } else if (data.then === "then a relative name") {
            simulator.typeInto(field, "other 7%" + data.ext)
            expected = downloads + "/other 7%" + data.ext
            untouched.push(typed)
        } else if (data.then === "then another folder and a name") {
            goTo(downloads + "/other folder 8%")
            verify(field.text !== typed, field.text)
            simulator.typeInto(field, "other 7%" + data.ext)
            expected = downloads + "/other folder 8%/other 7%" + data.ext
            untouched.push(typed)
        }
        // The dialog's own accept button, in the button box of its footer.
        const buttonBox = (item) => {
            if (typeof item.standardButton === "function")
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = buttonBox(item.children[i])
                if (found)
                    return found
            }
            return null
        }
        const box = buttonBox(impl.footer)
        const accept = box ? box.standardButton(Dialog.Open) : null
        verify(accept)
        tryVerify(() => accept.enabled, 2000, "the accept button for " + typed)
        mouseClick(accept)
        tryVerify(() => !host.visible, 2000)

        if (data.kind === "failing target") {
            tryVerify(() => findChild(mainWindow, "alert") !== null, 10000, "an alert")
            const alert = findChild(mainWindow, "alert")
            verify(alert.visible)
            verify(alert.contentText.indexOf(expected) >= 0, alert.contentText)
            verify(!simulator.fileExists(expected))
        } else {
            tryVerify(() => simulator.fileExists(expected), 10000, expected)
            compare(findChild(mainWindow, "alert"), null)
        }
        for (const path of untouched)
            verify(!simulator.fileExists(path), path)
        if (decoy)
            compare(simulator.readFile(decoy), "not to be replaced")
        simulator.removeFolder(elsewhere)
        simulator.removeFile(home)
    }

    // A name the save dialogs propose: only ever a plain file name, as Windows would write it.
    function test_proposedFileName_data() {
        return [
            { tag: "ordinary", name: "Profile_1.json", expected: "Profile_1.json" },
            { tag: "up a folder", name: "../x.json", expected: "___x.json" },
            { tag: "a folder", name: "a/b.json", expected: "a_b.json" },
            { tag: "Windows separators", name: "..\\..\\x.img", expected: "___.._x.img" },
            { tag: "hidden", name: ".x.json", expected: "_x.json" },
            { tag: "absolute", name: "/abs/path", expected: "_abs_path" },
            { tag: "dots only", name: "..", expected: "__" },
            { tag: "trailing dot and spaces", name: " v1. ", expected: "v1_" },
            { tag: "refused characters", name: "a:b*c?d\"e<f>g|h\tI", expected: "a_b_c_d_e_f_g_h_I" },
            { tag: "device name", name: "con.json", expected: "_con.json" },
            { tag: "device-like name", name: "console.json", expected: "console.json" },
            { tag: "empty", name: "", expected: "_" },
            { tag: "space and percent kept", name: "my 100% profile.json", expected: "my 100% profile.json" },
        ]
    }
    function test_proposedFileName(data) {
        compare(DialogSupport.proposedFileName(data.name), data.expected)
    }

    // Names from outside: an imported profile's name, a server list's version. The save dialog
    // proposes a file in its start folder; accepting writes that file, and nothing else: the
    // viewer's own profiles.json, beside the start folder's parents, stays as it was.
    function test_outsideNamesStayInTheFolder_data() {
        const rows = []
        for (const name of ["../../profiles", "../../../../../../../../tmp/kyvero outside", "a/b", "..",
                            "/tmp/kyvero outside", "profiles", "Plain 5%"]) {
            rows.push({ tag: "profile " + name, opener: "export profile", name: name })
            rows.push({ tag: "firmware version " + name, opener: "download to PC", name: name })
        }
        return rows
    }
    function test_outsideNamesStayInTheFolder(data) {
        const o = openers().find((entry) => entry.tag === data.opener)
        const w = streamWithProfile()
        simulator.removeFolder("/tmp/kyvero outside")
        let page = null
        if (data.opener === "export profile") {
            const exported = downloads + "/exported.json"
            kyveroViewer.exportProfile(0, exported)
            tryVerify(() => simulator.fileExists(exported), 3000)
            const profile = JSON.parse(simulator.readFile(exported))
            profile.ProfileName = data.name
            verify(simulator.writeFile(downloads + "/given.json", JSON.stringify(profile)))
            verify(simulator.removeFile(exported))
            profilesSpy.clear()
            kyveroViewer.importProfile(downloads + "/given.json")
            tryVerify(() => w.profilesName.indexOf(data.name) >= 0, 5000)
            page = w.openProfileExport()
            page.profileChoice.currentIndex = w.profilesName.indexOf(data.name)
            // The import activates the profile: the camera streams again shortly.
            tryVerify(() => { page.refreshAvailable(); return page.saveButton.enabled }, 5000)
        } else {
            page = o.prepare(w)
            page.chosen = { version: data.name, url: firmwareFixture.serve("/fw/d.img", "camera_firmware.img") }
        }
        const stored = simulator.dataFile("profiles.json")
        const dataFiles = simulator.files(simulator.dataFolder())
        const before = simulator.files(downloads)
        const host = hostOf(page, o.host)
        downloadSpy.clear()
        o.open(page)
        tryVerify(() => host.visible && host.dialog.visible, 2000)
        compare(mainWindow.urlToPath(host.dialog.currentFolder), downloads)
        const path = mainWindow.urlToPath(host.dialog.selectedFile)
        const name = path.substring(downloads.length + 1)
        verify(path.startsWith(downloads + "/") && name.indexOf("/") < 0 && name.indexOf("\\") < 0, path)
        verify(name !== "." && name !== "..", name)
        verify(name.endsWith(data.opener === "export profile" ? ".json" : ".img"), name)
        host.dialog.accept()
        tryVerify(() => !host.visible, 2000)
        tryVerify(() => simulator.fileExists(path), 10000, path)
        if (data.opener === "download to PC") {
            tryVerify(() => downloadSpy.count > 0, 10000)
            compare(downloadSpy.signalArguments[0][0], 0)
        } else {
            compare(JSON.parse(simulator.readFile(path)).ProfileName, data.name)
        }
        compare(simulator.files(downloads).sort(), before.concat([name]).sort())
        compare(simulator.dataFile("profiles.json"), stored)
        compare(simulator.files(simulator.dataFolder()), dataFiles)
        verify(!simulator.fileExists("/tmp/kyvero outside.json") && !simulator.fileExists("/tmp/kyvero outside.img"))
        verify(!simulator.fileExists("/tmp/kyvero outside"))
        compare(findChild(mainWindow, "alert"), null)
    }

    // Return as the save dialog opens, in a folder that lists a file: the name field has the
    // focus, as in the desktop's own dialogs, so the listed file is never written in its place.
    function test_returnOnOpeningTakesNoListedFile_data() {
        return [{ tag: "export profile", ext: ".json" }, { tag: "log to file", ext: ".zip" },
                { tag: "report export", ext: ".zip" }, { tag: "download to PC", ext: ".img" }]
    }
    function test_returnOnOpeningTakesNoListedFile(data) {
        const o = openers().find((entry) => entry.tag === data.tag)
        const w = streamWithProfile()
        const page = o.prepare(w)
        const host = hostOf(page, o.host)
        const listed = downloads + "/a listed file 1%" + data.ext
        verify(simulator.writeFile(listed, "not to be replaced"))
        downloadSpy.clear()
        o.open(page)
        tryVerify(() => host.visible && host.dialog.visible, 2000)
        let impl = null
        tryVerify(() => (impl = simulator.quickFileDialog(host)) !== null, 3000)
        const field = simulator.findItem(host, "fileNameTextField")
        tryVerify(() => field.activeFocus, 2000, "the name field has the focus")
        const proposed = mainWindow.urlToPath(host.dialog.selectedFile)
        verify(proposed !== listed, proposed)
        simulator.pressKey(field, Qt.Key_Return)
        wait(300)
        compare(simulator.readFile(listed), "not to be replaced")
        compare(mainWindow.urlToPath(host.dialog.selectedFile), proposed)
        host.dialog.accept()
        tryVerify(() => !host.visible, 2000)
        tryVerify(() => simulator.fileExists(proposed), 10000, proposed)
        compare(simulator.readFile(listed), "not to be replaced")
    }

    // A save over a file that exists asks first: Cancel keeps the file, Confirm replaces it.
    function test_replaceIsAsked_data() {
        const rows = []
        for (const o of ["export profile", "log to file", "report export", "download to PC"]) {
            for (const answer of ["Cancel", "Confirm"])
                rows.push({ tag: o + ", " + answer, opener: o, confirm: answer === "Confirm" })
        }
        return rows
    }
    function test_replaceIsAsked(data) {
        const o = openers().find((entry) => entry.tag === data.opener)
        const w = streamWithProfile()
        const page = o.prepare(w)
        const host = hostOf(page, o.host)
        downloadSpy.clear()
        o.open(page)
        tryVerify(() => host.visible && host.dialog.visible, 2000)
        const path = mainWindow.urlToPath(host.dialog.selectedFile)
        verify(path.startsWith(downloads + "/"), path)
        verify(simulator.writeFile(path, "an earlier file"))
        host.dialog.accept()
        tryVerify(() => !host.visible, 2000)
        let question = null
        tryVerify(() => (question = findChild(mainWindow, "replaceQuestion")) !== null, 2000, "the question")
        verify(question.isOptional)
        verify(question.contentText.indexOf(path) >= 0, question.contentText)
        wait(300)
        compare(simulator.readFile(path), "an earlier file")
        if (data.confirm)
            question.clicked()
        question.close()
        if (data.confirm) {
            tryVerify(() => simulator.readFile(path) !== "an earlier file", 10000, "replaced")
        } else {
            wait(500)
            compare(simulator.readFile(path), "an earlier file")
            compare(downloadSpy.count, 0)
        }
    }

    // A file that is no profile, picked for import: an alert names it, the store keeps its profiles.
    function test_failedImportShowsAnAlert_data() {
        return [
            { tag: "not JSON", text: "{ no json" },
            { tag: "JSON, not a profile", text: "{\"Name\": 1}" },
            { tag: "gone before the import", text: null },
        ]
    }
    function test_failedImportShowsAnAlert(data) {
        const w = streamWithProfile()
        const page = toolsPage()
        const host = hostOf(page, "importProfileWindow")
        const path = downloads + "/not a profile 8%.json"
        verify(simulator.writeFile(path, data.text === null ? "{}" : data.text))
        const before = storedProfiles()
        page.openImportDialog()
        tryVerify(() => host.visible && host.dialog.visible, 2000)
        let impl = null
        tryVerify(() => (impl = simulator.quickFileDialog(host)) !== null, 3000)
        impl.selectedFile = mainWindow.folderUrl(path)
        tryVerify(() => mainWindow.urlToPath(host.dialog.selectedFile) === path, 3000)
        if (data.text === null)
            verify(simulator.removeFile(path))
        host.dialog.accept()
        tryVerify(() => findChild(mainWindow, "alert") !== null, 5000, "an alert")
        const alert = findChild(mainWindow, "alert")
        verify(alert.contentText.indexOf(path) >= 0, alert.contentText)
        compare(storedProfiles(), before)
    }

    // Quick dialogs that cannot load: one error line at the check, then each opener shows an alert.
    function test_dialogsUnavailable() {
        const w = streamWithProfile()
        logSpy.clear()
        verify(!DialogSupport.check(["QtQuick.Dialogs", "Qt.labs.nosuchmodule"]))
        const lines = []
        for (let i = 0; i < logSpy.count; ++i)
            lines.push(logSpy.signalArguments[i][0])
        compare(lines.filter((line) => line.indexOf("[error]") >= 0).length, 1, lines.join("\n"))
        verify(lines.some((line) => line.indexOf("[error]") >= 0 && line.indexOf("Qt.labs.nosuchmodule") >= 0))
        compare(DialogSupport.missingModule, "Qt.labs.nosuchmodule")
        verify(!w.dialogsAvailable)
        for (const o of openers()) {
            const page = o.prepare(w)
            const host = hostOf(page, o.host)
            o.open(page)
            const alert = findChild(w, "alert")
            verify(alert, o.tag)
            compare(alert.titleText, "File dialogs are not available")
            verify(alert.contentText.indexOf("Qt.labs.nosuchmodule") >= 0, alert.contentText)
            verify(!host.visible, o.tag)
            verify(!host.dialog.visible, o.tag)
            alert.close()
            tryVerify(() => findChild(w, "alert") === null, 2000, o.tag)
        }
        verify(DialogSupport.check())
        verify(w.dialogsAvailable)
    }
}
