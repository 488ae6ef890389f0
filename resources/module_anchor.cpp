// The plug-in module is velmora_core linked whole; a module target needs one
// translation unit of its own, and this is it.
