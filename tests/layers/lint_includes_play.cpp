// Wrong way: lint and play are layers side by side; neither reaches into the other.
#include "host/play/Play.h"
