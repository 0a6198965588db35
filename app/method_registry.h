#pragma once
// The application's ordered, owning list of methods: a method's index is its
// position in the Methods menu.

#include <memory>
#include <vector>

#include "methods/method.h"

class CMethodRegistry {
public:
    static constexpr int kLimit = 15;

    CMethodRegistry();
    ~CMethodRegistry();  // clear()
    CMethodRegistry(const CMethodRegistry&) = delete;
    CMethodRegistry& operator=(const CMethodRegistry&) = delete;

    // Appends `method`, logging it; beyond the limit it reports on the error
    // stream and deletes the method instead.
    void add(std::unique_ptr<IMethod> method);  // method must not be null
    int count() const { return int(methods.size()); }
    // The display name, logged; null when index is out of range.
    const char* name(int index) const;
    // Null when index is out of range.
    IMethod* at(unsigned int index) const;
    // Deletes the methods in list order.
    void clear();

private:
    std::vector<std::unique_ptr<IMethod>> methods;
};
