/*
 * Hands callers the kit's version text, fixed at compile time.
 */
#include "ostrel-kit/OstrelKit.h"

const char *OstrelKit::version() { return OSTREL_KIT_VERSION; }
