// The data tree the plug-in reads its plot description from and writes its results into: the
// session's JSON document, addressed by paths (host/tree_path.h). Objects are keys, array items
// KEY[i]; true/false are bools, integers ints, other numbers doubles, strings strings.
//
// The plug-in reads one value at a time ("DATA[0].DATA[17].X", then "...[17].Y", then "...[18].X"),
// so each tree object remembers the nodes its last path passed through and starts the next walk
// after the part the two paths share. With a recorder, the same walk tells it the path's shape.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "host/document.h"
#include "host/read_recorder.h"
#include "plugin/host_interfaces.h"

namespace tulvar_host {

class DataTree final : public BNB_PLUGIN::idata_tree {
public:
    // With a recorder, every path asked for or written is told to it.
    explicit DataTree(std::shared_ptr<HostSession> session, std::shared_ptr<ReadRecorder> recorder = nullptr)
        : m_session(std::move(session)), m_recorder(std::move(recorder)) {}
    ~DataTree() = default;

    void release(int flags) override;
    const char16_t* getInterfaceVersion() override;
    // A getter finds only its own kind (getDouble also reads an int, getInt only an int within
    // 32 bits); on false the target is untouched.
    bool getBool(const char* path, bool* out) override;
    bool getDouble(const char* path, double* out) override;
    bool getInt(const char* path, int* out) override;
    // At most `size` bytes and a NUL, cut at a UTF-8 character boundary; strings only.
    bool getString(const char* path, char* buffer, int size) override;
    // A setter makes the missing keys of its path and stores a scalar over a scalar. It fails, and
    // changes nothing, when a value on the way is not the object (or, before an index, the array)
    // that the path needs, or when it would overwrite an object or an array.
    bool setBool(const char* path, bool value) override;
    bool setDouble(const char* path, double value) override;  // non-finite: stored as null
    bool setInt(const char* path, int value) override;
    bool setString(const char* path, const char* value) override;
    bool removeItem(const char* path) override;
    bool hasKey(const char* path) override;
    int getArraySize(const char* path) override;  // 0 for anything but an array

private:
    struct Found {
        const Node* node = nullptr;  // null when absent or malformed
        std::uint64_t shape = 0;     // ShapeHash of the whole path
    };
    Found Find(const char* path);
    bool Set(const char* path, Node value);
    // Tells the recorder of a read: `given` whether the getter gave a value.
    void Heard(const char* path, const Found& found, Access access, bool given, double number = 0.0);
    void Wrote(const char* path, std::uint64_t shape);

    struct Passed {
        std::size_t end;  // where its step ends in m_lastPath
        bool isIndex;
        const Node* node;
        std::uint64_t shape;  // ShapeHash of m_lastPath up to `end`
    };

    std::shared_ptr<HostSession> m_session;
    std::shared_ptr<ReadRecorder> m_recorder;
    std::uint64_t m_generation = 0;  // of the document when m_passed was found
    std::string m_lastPath;
    std::vector<Passed> m_passed;  // the nodes m_lastPath reached, step by step
};

}  // namespace tulvar_host
