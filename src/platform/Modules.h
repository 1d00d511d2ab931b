#pragma once

#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <mutex>
#include <utility>

namespace platform {

// Parts of the program kept in modules beside it (lib<name>.so in the program's own folder), so that it
// starts and idles without the libraries those parts need. A module is loaded the first time its table of
// functions is asked for and stays for the rest of the run.
//
// Every module has the same shape. Its entry point, a C function without arguments, answers with a
// ModuleAnswer: the version of the build it belongs to, the size of its table and the table. The program
// takes the table only when the version is its own and the size is that of its own table, so a module of
// another build is never called. A table is a struct of ModuleFunction members, each typed after the
// function it stands for; a module that fills its table leaving one out, or with a function of another
// type, does not compile.

// What a module's entry point answers: a plain C record, the same in every build, so that any build's
// module can be asked.
struct ModuleAnswer {
    const char* version;   // moduleVersion() of the build the module belongs to
    std::size_t tableSize; // sizeof the table
    const void* table;
};
using ModuleEntry = ModuleAnswer (*)();

// This build's version, as its modules answer it: the program's version and a fingerprint of the
// interfaces between the program and its modules.
const char* moduleVersion();

// The answer of a module of this build: its table.
template <typename Table> ModuleAnswer answerWith(const Table& table)
{
    return {moduleVersion(), sizeof(Table), &table};
}

// One function of a module's table, as the type `Fn` (a function pointer) says. Given when the table is
// made, never null.
template <typename Fn> class ModuleFunction;
template <typename R, typename... Args> class ModuleFunction<R (*)(Args...)> {
public:
    constexpr ModuleFunction(R (*fn)(Args...)) : fn_(fn) {}
    ModuleFunction(std::nullptr_t) = delete;
    R operator()(Args... args) const { return fn_(std::forward<Args>(args)...); }

private:
    R (*fn_)(Args...);
};

// How the loading of a module went.
struct ModuleStatus {
    enum class State {
        Loaded,
        Missing,    // no module file where the program looks for it
        Unloadable, // the file is there, but the system cannot load it (a library it needs is missing, say)
        Mismatched, // it loads, but belongs to another build of the program
    };
    State state = State::Missing;
    QString path;           // the module file looked for, or tried
    QString missingLibrary; // Unloadable: the file name of a library it needs that is not there, when known
};

// Loads lib<name>.so from the module folder and asks its `entry`. The table is given only when the answer
// carries moduleVersion() and `tableSize` (the program's own table's size); the reason of a failure goes
// to the standard error too.
// `builtIn`, when not null, is asked instead of loading anything (a program with the module's code
// inside, such as a test). Any thread.
struct LoadedModule {
    const void* table = nullptr;
    ModuleStatus status;
};
LoadedModule loadModule(const QString& name, const char* entry, std::size_t tableSize, ModuleEntry builtIn);

// Looks for modules in `folder` instead of the program's own folder (a program started from elsewhere,
// such as a test). Modules asked for afterwards are loaded again from there; tables taken before stay
// valid, as modules are never unloaded.
void setModuleFolder(const QString& folder);
// Counts the calls of setModuleFolder(), so a module knows to load again.
int moduleFolderGeneration();

// A module whose table is `Table`, loaded when first asked for (from any thread) and kept.
template <typename Table> class Module {
public:
    Module(const char* name, const char* entry, ModuleEntry builtIn) : name_(name), entry_(entry), builtIn_(builtIn)
    {
    }

    // The table; null when the module cannot be used (status() says why).
    const Table* table() { return static_cast<const Table*>(load().table); }
    ModuleStatus status() { return load().status; }

    // Calls the function `member` of the table; without the module, gives what the function's result type
    // makes by default (null, nothing, false, an empty record).
    template <typename R, typename... P, typename... A> R call(ModuleFunction<R (*)(P...)> Table::*member, A&&... args)
    {
        if (const Table* t = table())
            return (t->*member)(std::forward<A>(args)...);
        return R{};
    }

private:
    LoadedModule load()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const int generation = moduleFolderGeneration();
        if (generation != generation_) {
            loaded_ = loadModule(QString::fromLatin1(name_), entry_, sizeof(Table), builtIn_);
            generation_ = generation;
        }
        return loaded_;
    }

    const char* name_;
    const char* entry_;
    ModuleEntry builtIn_;
    std::mutex mutex_;
    int generation_ = -1;
    LoadedModule loaded_;
};

} // namespace platform
