#pragma once

#include <optional>

namespace corvane {

// Tag for copyWith: set a field that may be none to none.
struct Clear
{
};
inline constexpr Clear clear{};

// A copyWith argument for a field that may be none. Left out (default) keeps the current
// value, `clear` empties the field, anything else replaces it:
//     state.copyWith({.selectedId = clear});        // forget the choice
//     state.copyWith({.selectedId = QString(id)});  // choose
//     state.copyWith({.status = Status::loading});  // selectedId kept
// Fields that can never be none take a plain std::optional instead (see VpnState). Give every
// member of a Changes struct a default (`= {}`), or -Wextra warns about the ones left out.
template<class T>
class FieldUpdate
{
public:
    FieldUpdate() = default;
    FieldUpdate(Clear)
        : given_(true)
    {
    }
    FieldUpdate(T value)
        : given_(true)
        , value_(std::move(value))
    {
    }
    FieldUpdate(std::optional<T> value)
        : given_(true)
        , value_(std::move(value))
    {
    }

    // The field's new value, given its current one.
    std::optional<T> applyTo(const std::optional<T> &current) const { return given_ ? value_ : current; }

private:
    bool given_ = false;
    std::optional<T> value_;
};

} // namespace corvane
