// The right way, to show the check builds what it may: the stream layer uses the data layer.
#include "channel/UTuner.h"

int TunerTypes() { return ambrelt::kTunerTypeCount; }
