// Each part of the stand-in host registers the suites and callbacks it serves.
#pragma once

namespace standin {

class Host;

void RegisterCoreSuites(Host& host);      // PICA's ANSI suite; host.cpp
void RegisterParamCallbacks(Host& host);  // add_param, checkout_param, checkin_param; instance.cpp
void RegisterWorldSuites(Host& host);     // PF World 2, AEGP World 3, PF_COPY, PF_FILL; worlds.cpp
void RegisterIterateSuites(Host& host);   // AEGP Iterate 1, PF iterateFloat 1; iterate.cpp
void RegisterTransferSuite(Host& host);   // PF World Transform 1; transfer.cpp
void RegisterLayerSuites(Host& host);     // PF Interface 1, Layer 11/13, Stream 7/9, Effect 2,
                                          // Color Settings 3; composition.cpp
void RegisterUISuites(Host& host);  // Param Utils 3, Dynamic Stream 2, Utility 11; ui_suites.cpp
void RegisterPreferenceSuite(Host& host);  // Persistent Data 3; preferences.cpp

}  // namespace standin
