#pragma once

#include <stdexcept>
#include <string>

namespace quillmar {

// The system's device enumeration failed as a whole (not one device of it).
class EnumerationError : public std::runtime_error {
public:
    // Where the enumeration broke off; the device search words its message after this.
    enum class Step {
        InterfaceList,         // the list of devices could not be made
        InterfaceEnumeration,  // walking the list failed
        InterfaceDetail,       // a listed device's details could not be read
    };

    EnumerationError(Step step, unsigned long systemCode, const std::string& detail)
        : std::runtime_error(detail), step_(step), systemCode_(systemCode) {}

    Step GetStep() const { return step_; }
    // The system's error number (errno on Linux), 0 when there is none.
    unsigned long SystemCode() const { return systemCode_; }

private:
    Step step_;
    unsigned long systemCode_;
};

}  // namespace quillmar
