// Function objects that bind a registered name to a member function of the plug-in.
#pragma once

#include "plugin/host_ptr.h"

namespace BNB_PLUGIN {

class idyn_functor {
public:
    virtual ~idyn_functor() = default;
    virtual void setMinArguments(int count) = 0;
    virtual int getMinArguments() = 0;
    // The text is not copied: it must outlive the function object.
    virtual void setDescription(const char16_t* description) = 0;
    virtual const char16_t* getDescription() = 0;  // null when none was set
    virtual const char16_t* getInternalType() = 0;
    virtual void invoke(host_ptr<ivalue>* result, host_ptr<ivalue>* arguments) = 0;
};

template <class T>
class dyn_argsfunctor final : public idyn_functor {
public:
    using Function = void (T::*)(host_ptr<ivalue>* result, host_ptr<ivalue>* arguments);

    dyn_argsfunctor(Function function, T* object) : m_function(function), m_object(object) {}

    void setMinArguments(int count) override { m_nMinArguments = count; }
    int getMinArguments() override { return m_nMinArguments; }
    void setDescription(const char16_t* description) override { m_pDescription = description; }
    const char16_t* getDescription() override { return m_pDescription; }
    const char16_t* getInternalType() override { return u"dyn_argsfunctor"; }
    void invoke(host_ptr<ivalue>* result, host_ptr<ivalue>* arguments) override {
        (m_object->*m_function)(result, arguments);
    }

private:
    Function m_function;
    T* m_object;                               // not owned
    int m_nMinArguments = -1;                  // -1: any number of arguments
    const char16_t* m_pDescription = nullptr;  // not owned
};

}  // namespace BNB_PLUGIN
