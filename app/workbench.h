#pragma once
// What the main window needs from the application: the method names for its
// menu and a way to run one. The window is given it when it is built, so the
// window never reaches back for the application object.

class IWorkbench {
public:
    virtual ~IWorkbench() = default;
    virtual int methodCount() const = 0;
    // The display name, logged; null when out of range.
    virtual const char* methodName(int index) const = 0;
    // Runs the method at `index` on the opened picture: the method's result,
    // false when out of range or anything failed.
    virtual bool runMethod(unsigned int index) = 0;
};
