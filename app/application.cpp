#include "app/application.h"

#include <unistd.h>

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/allegro_initialiser.h"
#include "app/background_run.h"
#include "app/gui.h"
#include "app/method_registry.h"
#include "image/log.h"
#include "image/pipeline.h"
#include "methods/neural/seed.h"
#include "methods/registry.h"
#include "numeric/simd.h"

namespace {

CApplication* theInstance = nullptr;

enum { kDirectoryBuffer = 1024 };

}  // namespace

// Declaration order is construction order: CGui picks its colours with
// makecol, which needs the video mode the initialiser sets.
struct CApplication::SImpl {
    CAllegroInitialiser allegro;
    CGui gui;
    CMethodRegistry methods;

    explicit SImpl(IWorkbench& workbench) : gui(workbench) {
        pelzo::out() << "CApplication::SImpl::SImpl()" << std::endl;
    }
    ~SImpl() {
        methods.clear();
        pelzo::out() << "CApplication::SImpl::~SImpl" << std::endl;
    }
};

void CApplication::init() {
    pelzo::out() << "CApplicaiton::init ()\n";
    CApplication* app = new CApplication;
    assert(app);
    theInstance = app;
}

CApplication* CApplication::instance() {
    return theInstance ? theInstance : createInstance();
}

CApplication* CApplication::createInstance() {
    pelzo::out() << "CApplication::createInstance ()" << std::endl;
    assert(!"Must be initialized first");
    return nullptr;
}

void CApplication::deleteInstance() {
    delete theInstance;
    theInstance = nullptr;
    pelzo::out() << "CApplication::deleteInstance ()" << std::endl;
}

// The window keeps a reference to this object; it calls it only once the
// dialog runs, after construction has finished.
CApplication::CApplication() : impl(std::make_unique<SImpl>(*this)) {
    pelzo::out() << "CApplication ()" << std::endl;
}

CApplication::~CApplication() {
    impl.reset();
    pelzo::out() << "~CApplication()" << std::endl;
}

int CApplication::run() {
    pelzo::out() << "CApplication::run()" << std::endl;
    registerMethods();
    impl->gui.buildDialog();
    impl->gui.execute();
    return 0;
}

void CApplication::setWorkingDirectory(int argc, char** argv) {
    if (argc <= 0 || !argv || !argv[0])
        return;
    const char* path = argv[0];
    // Position 0 is never examined: "/zoom" stays where it was started.
    for (std::size_t i = std::strlen(path); i-- > 1;) {
        if (path[i] == '/' || path[i] == '\\') {
            const std::string folder(path, i + 1);
            pelzo::out() << "Path from cwd to executable: " << folder << std::endl;
            if (chdir(folder.c_str()) != 0) {
                // Not reported: the program goes on where it was started.
            }
            return;
        }
    }
}

void CApplication::currentDirectory(char* buffer) {
    ::currentDirectory(buffer);
}

void currentDirectory(char* buffer) {
    if (!getcwd(buffer, kDirectoryBuffer - 1))
        buffer[0] = '\0';
}

void CApplication::registerMethods() {
    // PELZO_SEED fixes where the methods' random numbers start, to repeat a run.
    if (const char* text = std::getenv("PELZO_SEED")) {
        std::uint64_t seed = 0;
        if (parseSeed(text, seed))
            setFixedSeed(seed);
        else
            pelzo::err() << "PELZO_SEED is not a whole number from 0 to 18446744073709551615; the clock seeds instead"
                         << std::endl;
    }
    const std::string simd = pelzo::simd::environmentProblem();
    if (!simd.empty())
        pelzo::err() << simd << "; the widest vectors the processor has are used instead" << std::endl;
    for (const SMethodRow& row : methodTable())
        registerMethod(makeMethod(row));
}

void CApplication::registerMethod(std::unique_ptr<IMethod> method) {
    impl->methods.add(std::move(method));
}

int CApplication::methodCount() const {
    return impl->methods.count();
}

const char* CApplication::methodName(int index) const {
    return impl->methods.name(index);
}

bool CApplication::runMethod(unsigned int index) {
    IMethod* method = impl->methods.at(index);
    if (!method)
        return false;
    pelzo::out() << "CApplication::runMethod (" << index << ")" << std::endl;
    CGui& gui = impl->gui;
    pelzo::CRunControl control;
    CBackgroundMethod background(*method, control);
    SRunIo io;
    io.importSource = [&gui] { return gui.imageFromSource(); };
    // A run cancelled as it ended keeps the previous result as well.
    io.exportResult = [&](const SImage& destination, bool rgb) {
        if (!control.cancelled())
            gui.exportResult(destination, rgb);
    };
    return runPipeline(background, gui.scaleText(), io) && !control.cancelled();
}
