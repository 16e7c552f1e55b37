// The security objects behind the all-users directory access on Windows:
// built and released together, and visible to the tests that check them.
#pragma once

#include <windows.h>

#include <memory>

#include "platform/Platform.h"

namespace ambrelt::platform {

struct SharedAccess {
  PSID Everyone = nullptr;        // the well-known group, freed with FreeSid
  std::unique_ptr<BYTE[]> Acl;    // the discretionary list with its one entry
  SECURITY_DESCRIPTOR Descriptor{};
  SECURITY_ATTRIBUTES Attributes{};  // what CreateDirectoryA is given
};

}  // namespace ambrelt::platform
