// The one error the host reports: a one-line message, then a non-zero exit.
#pragma once

#include <stdexcept>
#include <string>

namespace ambrelt::host {

class HostError : public std::runtime_error {
 public:
  explicit HostError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace ambrelt::host
