// The right way: every command prints with the one vocabulary below it.
#include "host/text/Words.h"

std::string PidWords() { return ambrelt::host::PidText(1); }
