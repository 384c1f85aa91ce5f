// A loadable module that lacks the plug-in factory.
extern "C" int tulvar_not_a_plugin() { return 0; }
