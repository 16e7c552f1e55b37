// The exports over the one plug-in state. No exception crosses them: nothing
// they call throws except on exhausted memory, which ends the host anyway.
#include "plugin/Ambrelt.h"

#include "plugin/PluginState.h"

namespace ambrelt {
namespace {

constexpr char kVersion[] = "1.0";
constexpr char kCopyright[] = "Ambrelt transport-stream patcher";
constexpr char kLibTyp[] = "Plugin";
constexpr char kPluginName[] = "Ambrelt";
constexpr int32_t kPluginPriority = 65534;  // 0xFFFE

}  // namespace
}  // namespace ambrelt

using ambrelt::gState;

const char* AMBRELT_WINAPI Version() { return ambrelt::kVersion; }
const char* AMBRELT_WINAPI Copyright() { return ambrelt::kCopyright; }
const char* AMBRELT_WINAPI LibTyp() { return ambrelt::kLibTyp; }
const char* AMBRELT_WINAPI PluginName() { return ambrelt::kPluginName; }
int32_t AMBRELT_WINAPI PluginPriority() { return ambrelt::kPluginPriority; }

void AMBRELT_WINAPI SetAppHandle(void* window, int32_t) { ambrelt::AttachWindow(gState, window); }
int32_t AMBRELT_WINAPI SetMenuHandle(void* hostMenu) { return ambrelt::AttachMenu(gState, hostMenu) ? 1 : 0; }
void AMBRELT_WINAPI MenuItemClick(int32_t commandId) {
  ambrelt::ClickMenuItem(gState, static_cast<uint32_t>(commandId));
}
int32_t AMBRELT_WINAPI EventMsg(int32_t code, void* data) { return ambrelt::HandleEvent(gState, code, data); }
void AMBRELT_WINAPI StopGraph() { ambrelt::ResetPatching(gState); }
void AMBRELT_WINAPI PidCallback(uint8_t* packet) { ambrelt::PacketCallback(packet); }
