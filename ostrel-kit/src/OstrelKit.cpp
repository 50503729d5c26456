#include "OstrelKit.h"

const char *OstrelKit::version() { return OSTREL_KIT_VERSION; }
