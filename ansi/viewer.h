// The full-screen picture viewer.
#pragma once

// Shows the picture in the row store, 25 rows at a time, until Esc or Enter
// is released with no other key held. With releaseRows the store's rows are
// freed as it closes. Leaves a blank screen, blinking on, the palette found
// at opening and the caller's CurrentAttribute.
void ViewAnsi(bool releaseRows);
