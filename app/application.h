#pragma once
// The workbench's one application object. Its record builds, in this order,
// the video set-up, the main window and the method registry, and tears them
// down in reverse. The window reaches it only through IWorkbench.

#include <memory>

#include "app/workbench.h"
#include "methods/method.h"

class CApplication : public IWorkbench {
public:
    static void init();                     // the one place the instance is made
    static CApplication* instance();        // createInstance() when init() was not called
    static CApplication* createInstance();  // a programming error: asserts
    static void deleteInstance();

    ~CApplication() override;
    CApplication(const CApplication&) = delete;
    CApplication& operator=(const CApplication&) = delete;

    // Registers the methods, builds and runs the dialog; 0 once it closes.
    int run();

    void registerMethods();  // every row of the method table, in order
    void registerMethod(std::unique_ptr<IMethod> method);
    int methodCount() const override;
    const char* methodName(int index) const override;  // null when out of range
    // Runs the method at `index` on the opened picture; the method's result,
    // false when out of range or anything failed.
    bool runMethod(unsigned int index) override;

private:
    CApplication();

    struct SImpl;
    std::unique_ptr<SImpl> impl;
};
