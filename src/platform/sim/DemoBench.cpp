/*
 * Overwrites four addresses in the caller's settings in place; the primary and the secondary
 * catalogue both get the same address.
 */
#include "platform/sim/DemoBench.h"

namespace quillmar::sim {

void UseDemoCatalogue(Settings& settings, const DemoCatalogue& catalogue) {
    settings.primaryCatalogueUrl = catalogue.CatalogueUrl();
    settings.secondaryCatalogueUrl = catalogue.CatalogueUrl();
    settings.makerWebAddress = catalogue.WebAddress();
    settings.releaseNotesUrl = catalogue.ReleaseNotesUrl();
}

}  // namespace quillmar::sim
