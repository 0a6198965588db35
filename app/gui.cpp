#include "app/gui.h"

#include <sys/wait.h>

#include <array>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "app/background_run.h"
#include "app/method_registry.h"
#include "app/workbench.h"
#include "app/working_directory.h"
#include "base/error.h"
#include "base/log.h"
#include "image/bitmap.h"
#include "picture/picture.h"

namespace {

// Objects of the main dialog, in table order.
enum EDialogObject {
    kMenuBarObject,
    kZoomButtonObject,
    kScaleLabelObject,
    kScaleFieldObject,
    kYieldObject,  // keeps the idle dialog from spinning a core
    kDialogEndObject,
    kDialogObjects
};

constexpr int kMenuBarEntries = 4;   // File, Methods, About, end
constexpr int kFileEntries = 5;      // Open, Save, Save as, Exit, end
constexpr int kMethodsEntries = 21;  // room in the Methods menu
constexpr int kSelectCallbacks = 16;
constexpr int kScaleChars = 32;
constexpr int kPathBuffer = 1024;
constexpr int kPathRoom = 1023;      // what the file selector may fill
constexpr int kAlertNameChars = 60;  // a longer file name would not fit the alert
constexpr int kViewerTitleChars = 16;
constexpr int kEnterKey = 13, kEscKey = 27;

const char* const kInitialScale = "2.0000";
const char* const kPreviewFile = "tmp.bmp";
// Found beside the workbench: the working directory is the program's folder.
const char* const kViewerProgram = "./PelzoView";

struct SPoint {
    int x, y;
};
constexpr SPoint kSourceAt{50, 100};
constexpr SPoint kResultAt{250, 100};

char* text(const char* s) {
    return const_cast<char*>(s);
}  // Allegro's tables are not const

}  // namespace

// The window's one state object: the pictures, the paths, the dialog and its
// menus, and the application it runs methods through.
struct CGui::SImpl {
    SImpl(CGui& g, IWorkbench& w) : gui(&g), workbench(w) {}

    CGui* gui;  // the callbacks act through the window's own operations
    IWorkbench& workbench;
    BitmapPtr sourceBitmap;    // the opened picture
    SColourInfo sourceColour;  // its colour chunks, for a PNG result to look the same
    BitmapPtr resultBitmap;    // made by the last run
    bool savePathChosen = false;
    std::string chosenPath;  // where Save writes: the last file Save as wrote
    char openPath[kPathBuffer] = {};
    SSize sourceDrawn;  // of the picture showSource drew last
    char savePath[kPathBuffer] = {};
    char scaleText[(kScaleChars + 1) * 4] = {};  // the edit field stores UTF-8
    std::array<DIALOG, kDialogObjects> dialog{};
    std::array<MENU, kMenuBarEntries> menuBar{};
    std::array<MENU, kFileEntries> fileMenu{};
    std::array<MENU, kMethodsEntries> methodsMenu{};
};

namespace {

// Allegro calls menu callbacks and dialog procedures without a context; they
// reach the one window's state here, set while that window exists.
CGui::SImpl* window = nullptr;

CGui::SImpl& state() {
    assert(window);
    return *window;
}

int showAlert(const std::string& s1, const std::string& s2, const std::string& s3) {
    pelzo::trace("alert \"" + s1 + "\" / \"" + s2 + "\" / \"" + s3 + "\"");
    const int r = alert(s1.c_str(), s2.empty() ? nullptr : s2.c_str(), s3.empty() ? nullptr : s3.c_str(), "OK", nullptr,
                        kEnterKey, kEscKey);
    pelzo::trace("alert closed " + std::to_string(r));
    return r;
}

std::string shownName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() > std::size_t(kAlertNameChars))
        name = "..." + name.substr(name.size() - kAlertNameChars + 3);
    return "'" + name + "'";
}

// The one place a failure becomes the workbench's error line and alert.
void reportFailure(const char* headline, const std::string& path, const pelzo::CError& e) {
    pelzo::err() << "PelzoZoom: " << e.what() << std::endl;
    showAlert(headline, shownName(path), e.reason());
}

bool selectFile(const char* title, char* path) {
    currentDirectory(path);
    pelzo::trace(std::string("file selector \"") + title + "\" opened");
    const int r = file_select_ex(title, path, kPictureFilter, kPathRoom, -1, -1);
    pelzo::trace(std::string("file selector \"") + title + "\" = " + std::to_string(r) + " path=" + path);
    return r != 0;
}

void drawOnScreen(BITMAP* picture, SPoint at, const char* what) {
    if (!picture)
        return;
    scare_mouse();
    blit(picture, screen, 0, 0, at.x, at.y, picture->w, picture->h);
    unscare_mouse();
    pelzo::trace(std::string("drew ") + what + " " + std::to_string(picture->w) + "x" + std::to_string(picture->h) +
                 " at (" + std::to_string(at.x) + ", " + std::to_string(at.y) + ")");
}

void showNoResultAlert() {
    showAlert("Sorry,", "No destination image yet.", "Run some method first");
}

bool writeResult(const std::string& path) {
    try {
        savePicture(path, state().resultBitmap.get(), &state().sourceColour);
    } catch (const pelzo::CError& e) {
        reportFailure("Cannot write this file:", path, e);
        return false;
    }
    pelzo::trace("saved " + path);
    return true;
}

// --- menu callbacks: thin, they call the application and the state above

int onOpen() {
    if (!selectFile("Select a file", state().openPath))
        return D_REDRAW;
    // The old picture goes from the window too, whether the new one loads or not.
    clearRunStatus();
    state().gui->clearSource();
    state().sourceBitmap.reset();
    state().sourceColour = SColourInfo{};
    try {
        state().sourceBitmap = loadPicture(state().openPath, &state().sourceColour);
    } catch (const pelzo::CError& e) {
        reportFailure("Cannot open this picture:", state().openPath, e);
        return D_REDRAW;
    }
    pelzo::trace(std::string("opened ") + state().openPath);
    state().gui->showSource();
    return D_REDRAW;
}

int onSaveAs() {
    if (!selectFile("Save as...", state().savePath))
        return D_REDRAW;
    if (!state().resultBitmap) {
        showNoResultAlert();
        return D_REDRAW;
    }
    // Only a written file becomes the one Save writes to without asking.
    if (writeResult(state().savePath)) {
        state().savePathChosen = true;
        state().chosenPath = state().savePath;
    }
    return D_REDRAW;
}

int onSave() {
    if (!state().savePathChosen)
        return onSaveAs();
    if (!state().resultBitmap) {
        showNoResultAlert();
        return D_REDRAW;
    }
    writeResult(state().chosenPath);
    return D_REDRAW;
}

int onExit() {
    return D_CLOSE;
}

int onAbout() {
    const int n = state().workbench.methodCount();
    showAlert("PelzoZoom " PELZO_VERSION, "A workbench for image-zooming methods.",
              std::to_string(n) + (n == 1 ? " method" : " methods") + " registered.");
    return D_O_K;
}

int selectMethod(int position) {
    for (MENU* entry = state().methodsMenu.data(); entry->text; ++entry)
        entry->flags = 0;
    state().methodsMenu[position].flags = D_SELECTED;
    pelzo::trace("marked method " + std::to_string(position));
    return D_O_K;
}

template <int Position>
int onSelectMethod() {
    return selectMethod(Position);
}

template <std::size_t... Position>
constexpr std::array<int (*)(), sizeof...(Position)> selectCallbacks(std::index_sequence<Position...>) {
    return {&onSelectMethod<int(Position)>...};
}

// One callback per Methods menu position.
constexpr auto kOnSelectMethod = selectCallbacks(std::make_index_sequence<kSelectCallbacks>());

int markedMethod() {
    for (int i = 0; state().methodsMenu[i].text; ++i)
        if (state().methodsMenu[i].flags == D_SELECTED)
            return i;
    return -1;
}

// --- dialog procedures: a stock procedure and one intercepted message

int zoomButtonProc(int msg, DIALOG* d, int c) {
    const int r = d_button_proc(msg, d, c);
    if (r != D_CLOSE)
        return r;
    const int position = markedMethod();
    if (position < 0) {
        showAlert("Error!", "Something is very bad with", "method selection!");
        return D_REDRAW;
    }
    const bool ok = state().workbench.runMethod(unsigned(position));
    pelzo::trace("zoom with method " + std::to_string(position) + " = " + std::to_string(ok));
    if (ok)
        state().gui->previewResult();
    return D_REDRAW;  // the button never closes the dialog
}

// d_yield_proc, telling the tests once that the dialog is drawn and idle.
int idleProc(int msg, DIALOG* d, int c) {
    static bool told = false;
    if (msg == MSG_IDLE && !told) {
        told = true;
        pelzo::trace("dialog idle");
    }
    return d_yield_proc(msg, d, c);
}

struct SMenuRow {
    const char* text;
    int (*callback)();
};

const SMenuRow kFileRows[kFileEntries - 1] = {
    {"&Open...\tF3", onOpen},
    {"&Save\tF2", onSave},
    {"Save &as...\tF12", onSaveAs},
    {"E&xit\tEsc", onExit},
};

}  // namespace

CGui::CGui(IWorkbench& workbench) : impl(std::make_unique<SImpl>(*this, workbench)) {
    assert(!window);  // the callbacks serve one window
    window = impl.get();
    gui_fg_color = makecol(0, 0, 0);
    gui_mg_color = makecol(85, 85, 85);
    gui_bg_color = makecol(128, 128, 128);
    pelzo::out() << "CGui ()" << std::endl;
}

CGui::~CGui() {
    window = nullptr;
    impl.reset();
    pelzo::out() << "~CGui ()" << std::endl;
}

void CGui::buildDialog() {
    SImpl& r = *impl;

    r.fileMenu.fill(MENU{});
    for (int i = 0; i < kFileEntries - 1; ++i) {
        r.fileMenu[i].text = text(kFileRows[i].text);
        r.fileMenu[i].proc = kFileRows[i].callback;
    }

    const int n = r.workbench.methodCount();
    assert(n <= CMethodRegistry::kLimit && n < kMethodsEntries);
    r.methodsMenu.fill(MENU{});
    for (int i = 0; i < n; ++i) {
        r.methodsMenu[i].text = text(r.workbench.methodName(i));
        r.methodsMenu[i].proc = kOnSelectMethod[i];
    }
    r.methodsMenu[0].flags = D_SELECTED;

    r.menuBar = {{
        {text("&File"), nullptr, r.fileMenu.data(), 0, nullptr},
        {text("&Methods"), nullptr, r.methodsMenu.data(), 0, nullptr},
        {text("&About"), onAbout, nullptr, 0, nullptr},
        {nullptr, nullptr, nullptr, 0, nullptr},
    }};

    std::strcpy(r.scaleText, kInitialScale);
    const int fg = gui_fg_color, bg = gui_bg_color;
    r.dialog = {{
        // proc, x, y, w, h, fg, bg, key, flags, d1, d2, dp, dp2, dp3
        {d_menu_proc, 0, 0, 0, 0, fg, bg, 0, D_EXIT, 0, 0, r.menuBar.data(), nullptr, nullptr},
        {zoomButtonProc, 540, 450, 80, 20, fg, bg, 'z', D_EXIT, 0, 0, text("&Zoom"), nullptr, nullptr},
        {d_textbox_proc, 10, 400, 120, 20, fg, bg, 0, 0, 0, 0, text("Scale factor:"), nullptr, nullptr},
        {d_edit_proc, 130, 405, 100, 20, fg, bg, 0, 0, kScaleChars, int(std::strlen(kInitialScale)), r.scaleText,
         nullptr, nullptr},
        {idleProc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr},
        {nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr},
    }};
}

void CGui::execute() {
    const int r = do_dialog(impl->dialog.data(), -1);
    pelzo::trace("dialog closed " + std::to_string(r));
}

void CGui::showSource() {
    drawOnScreen(impl->sourceBitmap.get(), kSourceAt, "source");
    if (impl->sourceBitmap)
        impl->sourceDrawn = {impl->sourceBitmap->w, impl->sourceBitmap->h};
}

void CGui::clearSource() {
    const SSize drawn = impl->sourceDrawn;
    if (drawn.width <= 0 || drawn.height <= 0)
        return;
    scare_mouse();
    rectfill(screen, kSourceAt.x, kSourceAt.y, kSourceAt.x + drawn.width - 1, kSourceAt.y + drawn.height - 1,
             gui_bg_color);
    unscare_mouse();
    impl->sourceDrawn = {};
    pelzo::trace("cleared source " + std::to_string(drawn.width) + "x" + std::to_string(drawn.height) + " at (" +
                 std::to_string(kSourceAt.x) + ", " + std::to_string(kSourceAt.y) + ")");
}

BITMAP* CGui::sourceForRun() {
    if (!impl->sourceBitmap)
        showAlert("Error!", "no image in source bitmap!", "");
    return impl->sourceBitmap.get();
}

void CGui::setResult(BitmapPtr result) {
    impl->resultBitmap = std::move(result);
}

void CGui::previewResult() {
    if (launchViewer(impl->resultBitmap.get(), "none") != 0)
        drawOnScreen(impl->resultBitmap.get(), kResultAt, "result");
}

int CGui::launchViewer(BITMAP* picture, const char* title) {
    // The viewer would show an older preview file when this one is not
    // written, so it is not started then.
    try {
        savePicture(kPreviewFile, picture);
    } catch (const pelzo::CError& e) {
        pelzo::err() << "PelzoZoom: " << e.what() << "; the viewer is not started" << std::endl;
        pelzo::trace("viewer not started");
        return -1;
    }
    const std::string command =
        std::string(kViewerProgram) + " " + kPreviewFile + " " + std::string(title).substr(0, kViewerTitleChars);
    const int status = std::system(command.c_str());
    const int code = status == -1 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pelzo::trace("viewer \"" + command + "\" = " + std::to_string(code));
    return code;
}

const char* CGui::scaleText() const {
    return impl->scaleText;
}
