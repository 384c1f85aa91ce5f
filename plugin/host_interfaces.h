// The five interfaces through which the plug-in reaches its host.
//
// The virtual-table slot of every operation is a contract with separately compiled hosts, so the
// declaration order below is fixed and unused slots are kept as placeholders. No class declares a
// virtual C++ destructor (under the Itanium ABI it would fill two slots); slot 1 is `release`,
// which destroys the object (flag bit 1: free its memory).
#pragma once

namespace BNB_PLUGIN {

class idata_tree;
class ivalue_factory;

// Texts: narrow ones are NUL-terminated UTF-8, wide ones NUL-terminated UTF-16.
class ihost_context {
public:
    virtual void reserved0() {}
    virtual void release(int flags) = 0;                                        // 1
    virtual void reserved2() {}
    virtual void reserved3() {}
    virtual void reserved4() {}
    virtual const char16_t* getInterfaceVersion() = 0;                          // 5
    virtual void reserved6() {}
    virtual void reserved7() {}
    virtual idata_tree* getDataTree() = 0;                                      // 8: caller owns
    virtual ivalue_factory* getValueFactory() = 0;                              // 9: caller owns
    virtual void reserved10() {}
    virtual void registerFunction(const char* name, int flags) = 0;             // 11
    virtual void reserved12() {}
    virtual void reserved13() {}
    virtual void reserved14() {}
    virtual void reserved15() {}
    virtual void reserved16() {}
    virtual void reserved17() {}
    // Writes at most `size` characters and a NUL.
    virtual void makeFileName(char* buffer, int size, const char* extension, int flags) = 0;  // 18
    virtual void reportMessage(const char* text, int kind) = 0;                 // 19
    virtual void notifyFatalError() = 0;                                        // 20

protected:
    ~ihost_context() = default;
};

class idata_tree {
public:
    virtual void reserved0() {}
    virtual void release(int flags) = 0;                                        // 1
    virtual void reserved2() {}
    virtual void reserved3() {}
    virtual void reserved4() {}
    virtual const char16_t* getInterfaceVersion() = 0;                          // 5
    virtual void reserved6() {}
    virtual void reserved7() {}
    // Getters return false and leave the target untouched when the path is absent or malformed,
    // or holds a value of another kind.
    virtual bool getBool(const char* path, bool* out) = 0;                      // 8
    virtual bool getDouble(const char* path, double* out) = 0;                  // 9
    virtual bool getInt(const char* path, int* out) = 0;                        // 10
    // `size` counts characters: at most `size` characters and a NUL are written.
    virtual bool getString(const char* path, char* buffer, int size) = 0;       // 11
    virtual bool setBool(const char* path, bool value) = 0;                     // 12
    virtual bool setDouble(const char* path, double value) = 0;                 // 13
    virtual bool setInt(const char* path, int value) = 0;                       // 14
    virtual bool setString(const char* path, const char* value) = 0;            // 15
    virtual void reserved16() {}
    virtual void reserved17() {}
    virtual bool removeItem(const char* path) = 0;                              // 18
    virtual bool hasKey(const char* path) = 0;                                  // 19
    virtual void reserved20() {}
    virtual int getArraySize(const char* path) = 0;                             // 21

protected:
    ~idata_tree() = default;
};

class ivalue {
public:
    virtual void reserved0() {}
    virtual void release(int flags) = 0;                                        // 1
    virtual void reserved2() {}
    virtual void reserved3() {}
    virtual void reserved4() {}
    virtual void reserved5() {}
    virtual void reserved6() {}
    virtual void reserved7() {}
    virtual void reserved8() {}
    virtual void reserved9() {}
    virtual void reserved10() {}
    virtual void reserved11() {}
    virtual void reserved12() {}
    virtual void setInt(int value) = 0;                                         // 13
    // A length of -1 means NUL-terminated.
    virtual void setWString(const char16_t* text, int length) = 0;              // 14
    virtual void setString(const char* text, int length) = 0;                   // 15
    virtual void reserved16() {}
    virtual void reserved17() {}
    virtual void reserved18() {}
    virtual const char* getString() = 0;                                        // 19: owned by the value
    virtual void reserved20() {}
    virtual void reserved21() {}
    virtual void reserved22() {}
    virtual void reserved23() {}
    virtual void reserved24() {}
    virtual void reserved25() {}
    virtual void reserved26() {}
    virtual void reserved27() {}
    virtual void reserved28() {}
    virtual void reserved29() {}
    virtual void reserved30() {}
    virtual void reserved31() {}
    virtual void reserved32() {}
    virtual void clear() = 0;                                                   // 33
    virtual void reserved34() {}
    virtual void reserved35() {}
    virtual void reserved36() {}
    virtual void makeContainer(int flags) = 0;                                  // 37
    virtual void reserved38() {}
    virtual void reserved39() {}
    virtual void setItem(int key, ivalue* item) = 0;                            // 40: copies
    virtual ivalue* getItem(int key) = 0;                                       // 41: caller owns
    virtual int getCount() = 0;                                                 // 42
    virtual void reserved43() {}
    virtual void reserved44() {}
    virtual void reserved45() {}
    virtual void reserved46() {}
    virtual void reserved47() {}
    virtual void reserved48() {}
    virtual void reserved49() {}
    virtual void reserved50() {}
    virtual void reserved51() {}
    virtual void reserved52() {}
    virtual void reserved53() {}
    virtual void reserved54() {}
    virtual bool isContainer() = 0;                                             // 55

protected:
    ~ivalue() = default;
};

class ivalue_factory {
public:
    virtual void reserved0() {}
    virtual void release(int flags) = 0;                                        // 1
    virtual void reserved2() {}
    virtual void reserved3() {}
    virtual void reserved4() {}
    virtual const char16_t* getInterfaceVersion() = 0;                          // 5
    virtual void reserved6() {}
    virtual void reserved7() {}
    virtual ivalue* createValue() = 0;                                          // 8: caller owns
    virtual void reserved9() {}
    virtual int getKeyId(const char* name) = 0;                                 // 10: stable per name
    virtual const char* getKeyName(int id) = 0;                                 // 11: null when unknown

protected:
    ~ivalue_factory() = default;
};

class ivalue_ref {
public:
    virtual void reserved0() {}
    virtual void release(int flags) = 0;                                        // 1
    virtual void reserved2() {}
    virtual void reserved3() {}
    virtual void reserved4() {}
    virtual void reserved5() {}
    virtual void reserved6() {}
    virtual void reserved7() {}
    virtual void reserved8() {}
    virtual void reserved9() {}
    virtual void reserved10() {}
    virtual void reserved11() {}
    virtual void reserved12() {}
    virtual void reserved13() {}
    virtual void reserved14() {}
    virtual void reserved15() {}
    virtual void setValue(ivalue* value) = 0;                                   // 16: copies
    virtual ivalue* getValue() = 0;                                             // 17: caller owns

protected:
    ~ivalue_ref() = default;
};

}  // namespace BNB_PLUGIN
