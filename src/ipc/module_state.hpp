#pragma once

// What modules keep for the whole run (the registries of running work, the
// command socket's bridge), one typed slot per type, as Tauri's managed
// state is. A module fills its slots in `install()`:
//
//     void install(ModuleContext& context) {
//         context.state.manage<AgentRuns>();
//         register_commands(context.commands);
//     }
//
// and its commands and start steps read them from their context:
//
//     auto& runs = context.state.get<AgentRuns>();
//
// Every slot is filled before the first command runs and none is added
// after, so reading needs no lock; each value guards itself. Nothing here
// knows any module.

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>

namespace brivet {

class ModuleState {
public:
    ModuleState() = default;
    ModuleState(const ModuleState&) = delete;
    ModuleState& operator=(const ModuleState&) = delete;

    // Creates the value of T's slot. A slot is filled once: a second
    // module claiming the same type is a mistake of the program's assembly.
    template <class T, class... Arguments>
    T& manage(Arguments&&... arguments) {
        auto value = std::make_shared<T>(std::forward<Arguments>(arguments)...);
        T& filled = *value;
        if (!slots_.emplace(std::type_index(typeid(T)), std::move(value)).second) {
            throw std::logic_error(std::string("module state filled twice: ") + typeid(T).name());
        }
        return filled;
    }

    // The value of T's slot. Reading a slot no module filled is a mistake of
    // the program's assembly; the dispatcher answers it as an internal error.
    template <class T>
    T& get() const {
        auto slot = slots_.find(std::type_index(typeid(T)));
        if (slot == slots_.end()) {
            throw std::logic_error(std::string("no module keeps state of type ") + typeid(T).name());
        }
        return *static_cast<T*>(slot->second.get());
    }

private:
    std::map<std::type_index, std::shared_ptr<void>> slots_;
};

}  // namespace brivet
