// Sets a variable for the length of a scope and gives it back its previous
// value on every path out of it.
#pragma once

template <typename T>
class TScopedValue {
public:
    TScopedValue(T& Variable, T Value) : FVariable(Variable), FSaved(Variable) { FVariable = Value; }
    ~TScopedValue() { FVariable = FSaved; }
    TScopedValue(const TScopedValue&) = delete;
    TScopedValue& operator=(const TScopedValue&) = delete;

private:
    T& FVariable;
    T FSaved;
};
