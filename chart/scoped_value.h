// Sets a field for the length of a scope and puts the old value back on every way out, so an
// export never leaves the chart recording or in a forced drawing mode.
#pragma once

#include <utility>

template <typename T>
class ScopedValue {
public:
    ScopedValue(T& field, T value) : m_field(field), m_saved(std::exchange(field, std::move(value))) {}
    ~ScopedValue() { m_field = std::move(m_saved); }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    T& m_field;
    T m_saved;
};
