/* The shared SDK is the core archive linked whole; this file gives the
 * target a source of its own. */
