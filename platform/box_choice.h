// Which box the card talks to: the real one on the host, or the virtual box.
#pragma once

// True when the environment asks for the virtual box (TRV_BOX=sim). The box's
// three faces (HID interface, status driver, wave-in devices) then come from
// platform/sim/ unless a test has installed a service of its own.
bool VirtualBoxSelected();
