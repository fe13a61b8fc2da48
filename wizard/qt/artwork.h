// The wizard's pictures, compiled into the program from wizard/resources/ (drawn by
// make_artwork.py): the page strips (bitmaps 129, 130, 131) and the two row pictures of
// bitmap 133.
#pragma once

// Makes the pictures available; call before a page is built. Harmless when repeated.
void InitWizardResources();
