/*
 * Keeps the methods in the order they were added; an index from that order stays good for name and
 * at until clear empties the list.
 */
#include "app/method_registry.h"

#include <cassert>

#include "base/log.h"

CMethodRegistry::CMethodRegistry() {
    methods.reserve(kLimit);
}

CMethodRegistry::~CMethodRegistry() {
    clear();
}

void CMethodRegistry::add(std::unique_ptr<IMethod> method) {
    assert(method);
    // With 14 held a fifteenth still goes in; with 15 held the next is refused.
    if (count() >= kLimit) {
        pelzo::err() << "Error!" << std::endl;
        pelzo::err() << "Can't register more that 15 methods" << std::endl;
        pelzo::err() << "Sorry :)" << std::endl;
        return;  // the refused method is deleted here
    }
    pelzo::out() << "CApplication::registerMethod:" << std::endl;
    pelzo::out() << "registering method \"" << method->getName() << "\"." << std::endl;
    pelzo::out() << "works with RGB: " << (method->worksWithRGB() ? 1 : 0) << "." << std::endl;
    pelzo::out() << std::endl << std::endl;
    methods.push_back(std::move(method));
}

const char* CMethodRegistry::name(int index) const {
    if (index < 0 || index >= count())
        return nullptr;
    const char* text = methods[std::size_t(index)]->getName();
    pelzo::out() << "Retrieving name of the method[" << index << "] = " << text << "." << std::endl;
    return text;
}

IMethod* CMethodRegistry::at(unsigned int index) const {
    // A negative int passed here wraps to a huge unsigned value, so one comparison is enough.
    return index < methods.size() ? methods[index].get() : nullptr;
}

void CMethodRegistry::clear() {
    // vector::clear alone promises no order of destruction, hence the resets from first to last; a
    // repeated call finds an empty list.
    for (auto& m : methods)
        m.reset();
    methods.clear();
}
