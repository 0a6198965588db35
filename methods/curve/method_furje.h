#pragma once
// "Furje (KTR)": every colour plane through the Fourier driver, and the
// maker whose one global object frames the workbench's output.

#include <iostream>  // the maker logs during static initialisation: the streams must exist first
#include <memory>

#include "methods/curve/furje.h"
#include "methods/method.h"

class CMethodFurje2d : public IMethod {
public:
    static constexpr const char* kName = "Furje (KTR)";

    // The fast driver.
    CMethodFurje2d();
    // Any Fourier driver, such as the straight ccurve_3dfurje; not null.
    explicit CMethodFurje2d(std::unique_ptr<ccurve_3dfurje> driver);
    // Logs "Starting Furje method." and each plane's label; always true.
    bool process(SImage& destination, const SImage& source) override;
    const char* getName() override { return kName; }
    bool worksWithRGB() override { return true; }

private:
    std::unique_ptr<ccurve_3dfurje> driver;
};

class CMethodMaker {
public:
    virtual ~CMethodMaker() {}
};

// Logs "CFurje2dMaker" when built and "~CFurje2dMaker" when destroyed. The
// workbench holds one as a global object, so those lines come before and
// after everything its main writes.
class CFurje2dMaker : public CMethodMaker {
public:
    CFurje2dMaker();
    ~CFurje2dMaker() override;
    CFurje2dMaker(const CFurje2dMaker&) = delete;
    CFurje2dMaker& operator=(const CFurje2dMaker&) = delete;

    // Logs "CFurje2dMaker::makeMethod"; the caller owns the method.
    std::unique_ptr<IMethod> makeMethod();

    // The program's maker: its global object where it has one, else (the
    // command-line tool) one built on first use and kept to the end.
    static CFurje2dMaker& instance();
};
