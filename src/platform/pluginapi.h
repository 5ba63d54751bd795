/* The plug-in interface between Velloq and its plug-in libraries, in C so
 * that a library built by another compiler can be loaded.
 *
 * A library exports one entry function, VelloqPluginEntry. The program calls
 * it with its own interface version and gets back a description of the
 * classes the library offers, or NULL when the library needs a newer
 * program. Each class is a record of recordSize bytes that the program
 * allocates and hands to every call; its methods and read-only properties are
 * listed with their signature texts, by which the program binds them.
 *
 * Calling conventions by the types in a signature:
 *   the object            void* record, always the first argument
 *   Integer               int32_t
 *   Boolean               int32_t, 0 or 1
 *   FolderItem            const char*: the item's absolute path, UTF-8; NULL for none
 *   String parameter      const char* bytes, size_t length
 *   String result         char* out, size_t capacity are added as the last
 *                         arguments, and the function returns the number of
 *                         bytes written (size_t)
 */
#ifndef VELLOQ_PLUGINAPI_H
#define VELLOQ_PLUGINAPI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The interface version of this header; the program passes it to the entry. */
#define VELLOQ_PLUGIN_INTERFACE_VERSION 9
#define VELLOQ_PLUGIN_ENTRY_NAME "VelloqPluginEntry"

typedef void (*VelloqPluginFunction)(void);

typedef struct VelloqPluginMethod {
    const char* signature;
    VelloqPluginFunction function;
} VelloqPluginMethod;

typedef struct VelloqPluginProperty {
    const char* name;
    const char* type;
    /* A getter: the record first, and for a String the out and capacity arguments. */
    VelloqPluginFunction getter;
} VelloqPluginProperty;

typedef struct VelloqPluginClass {
    const char* name;
    size_t recordSize;
    /* The default constructor and the destructor of the record. */
    void (*constructor)(void* record);
    void (*destructor)(void* record);
    const VelloqPluginProperty* properties;
    size_t propertyCount;
    const VelloqPluginMethod* methods;
    size_t methodCount;
    /* The interfaces the class implements, joined by ",". */
    const char* interfaces;
} VelloqPluginClass;

typedef struct VelloqPluginDescription {
    /* The interface version the library was built for. */
    int32_t interfaceVersion;
    const VelloqPluginClass* classes;
    size_t classCount;
} VelloqPluginDescription;

typedef const VelloqPluginDescription* (*VelloqPluginEntryFunction)(int32_t programInterfaceVersion);

#ifdef __cplusplus
}
#endif

#endif
