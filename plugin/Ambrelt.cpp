// The exports over the one plug-in state.
#include "interface/HostInterface.h"

#include "plugin/PluginInstance.h"

namespace ambrelt {
namespace {

constexpr char kVersion[] = AMBRELT_VERSION;  // project() in CMakeLists.txt
constexpr char kCopyright[] = "Ambrelt transport-stream patcher";
constexpr char kLibTyp[] = "Plugin";
constexpr char kPluginName[] = "Ambrelt";
constexpr int32_t kPluginPriority = 65534;  // 0xFFFE

// No exception may cross into the host; only exhausted memory can raise one
// here, and the state then stays as the failed call left it.
template <typename Call>
void Guarded(Call call) noexcept {
  try {
    call();
  } catch (...) {
  }
}

}  // namespace
}  // namespace ambrelt

using ambrelt::gState;

const char* AMBRELT_WINAPI Version() { return ambrelt::kVersion; }
const char* AMBRELT_WINAPI Copyright() { return ambrelt::kCopyright; }
const char* AMBRELT_WINAPI LibTyp() { return ambrelt::kLibTyp; }
const char* AMBRELT_WINAPI PluginName() { return ambrelt::kPluginName; }
int32_t AMBRELT_WINAPI PluginPriority() { return ambrelt::kPluginPriority; }

void AMBRELT_WINAPI SetAppHandle(void* window, int32_t) {
  ambrelt::Guarded([&] { ambrelt::AttachWindow(gState, window); });
}
int32_t AMBRELT_WINAPI SetMenuHandle(void* hostMenu) {
  bool appended = false;
  ambrelt::Guarded([&] { appended = ambrelt::AttachMenu(gState, hostMenu); });
  return appended ? 1 : 0;
}
void AMBRELT_WINAPI MenuItemClick(int32_t commandId) {
  ambrelt::Guarded([&] { ambrelt::ClickMenuItem(gState, static_cast<uint32_t>(commandId)); });
}
int32_t AMBRELT_WINAPI EventMsg(int32_t code, void* data) {
  ambrelt::Guarded([&] { ambrelt::HandleEvent(gState, code, data); });
  return 0;
}
void AMBRELT_WINAPI StopGraph() {
  ambrelt::Guarded([&] { ambrelt::ResetPatching(gState); });
}
void AMBRELT_WINAPI PidCallback(uint8_t* packet) { ambrelt::PacketCallback(packet); }
