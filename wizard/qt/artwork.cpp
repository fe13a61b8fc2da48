#include "wizard/qt/artwork.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside of any namespace.
static void InitResourcesOnce() {
    Q_INIT_RESOURCE(upgrade);
}

void InitWizardResources() {
    static const bool done = (InitResourcesOnce(), true);
    (void)done;
}
