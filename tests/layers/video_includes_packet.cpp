// Wrong way: the video layer uses nothing of ours, not even the packet fields.
#include "packet/TsPacket.h"
