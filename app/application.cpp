#include "app/application.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>

#include "app/allegro_initialiser.h"
#include "app/background_run.h"
#include "app/gui.h"
#include "app/method_registry.h"
#include "base/log.h"
#include "methods/neural/seed.h"
#include "methods/registry.h"
#include "numeric/simd.h"
#include "run/run.h"

namespace {

CApplication* theInstance = nullptr;

}  // namespace

// Declaration order is construction order: CGui picks its colours with
// makecol, which needs the video mode the initialiser sets.
struct CApplication::SImpl {
    CAllegroInitialiser allegro;
    CGui gui;
    CMethodRegistry methods;
    pelzo::CPlaneArena arena;  // every run of the session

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
    // A PELZO_SIMD that cannot be taken is said, and the widest path the
    // processor has is taken instead: the workbench still starts.
    if (const std::string problem = pelzo::simd::environmentProblem(); !problem.empty())
        pelzo::err() << problem << "; the workbench takes " << pelzo::simd::name(pelzo::simd::chosen()) << std::endl;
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
    CBarWatcher bar;
    pelzo::SRunRequest request;
    request.picture = gui.sourceForRun();
    request.method = method;
    // The registry holds the table's methods in the table's order, each made from its row.
    if (index < methodTable().size()) {
        request.row = &methodTable()[index];
        request.madeFromRow = true;
    }
    request.scale = gui.scaleText();
    request.control = &control;
    request.watcher = &bar;
    request.arena = &impl->arena;
    pelzo::SRunResult result = pelzo::run(request);
    // A run cancelled as it ended keeps the previous result as well.
    if (result.picture && !control.cancelled())
        gui.setResult(std::move(result.picture));
    return result.ok && !control.cancelled();
}
