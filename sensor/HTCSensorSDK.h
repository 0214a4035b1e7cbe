/* The tilt-sensor library: entry points with C linkage that a program loads
 * at run time (dlopen) and resolves by name.
 *
 *   HTCSensorOpen(1)                   opens the tilt sensor, returns a handle
 *   HTCSensorGetDataOutput(h, record)  fills one 20-byte record
 *   HTCSensorClose(h)                  releases the handle
 *   HTCSensorRumble(h)                 a short, light rumble where the source
 *                                      has one (optional: a program that
 *                                      finds it missing simply gives none)
 *
 * Where the tilt comes from is chosen when the sensor is opened. The
 * environment variable KWOMP_TILT_SOURCE names one source:
 *   file:PATH     the decimal integer in the regular file PATH, read afresh on
 *                 every call (for tests and scripts)
 *   iio           the first Linux IIO accelerometer under the IIO sysfs tree
 *   iio:DIR       the IIO device whose sysfs directory is DIR
 *   evdev         the first evdev accelerometer, else the first gamepad
 *   evdev:DEVICE  the evdev device node DEVICE (accelerometer or gamepad)
 *   pointer       the pointer's distance from the screen's centre, as the
 *                 program's own GetSystemMetrics and GetCursorPos give them
 *                 (the game provides both; elsewhere there is no pointer)
 * Without it, or with a value that names none of these (told in one line on
 * standard error), the first source that works, in this order: an IIO
 * accelerometer, an evdev accelerometer, a gamepad's left stick, the pointer.
 * KWOMP_IIO_ROOT replaces the IIO sysfs root (/sys/bus/iio/devices), and
 * KWOMP_INPUT_DIR the folder of evdev device nodes (/dev/input).
 *
 * A named source that cannot be opened, or one that breaks later, reads 0
 * and stays the source. In the automatic choice a source that breaks (a
 * gamepad unplugged) hands over to the next one that works, and a device
 * plugged in later is taken when it comes before the open source in that
 * order (a gamepad before the pointer); each change is told in one line on
 * standard error. A call never blocks and never allocates, with one
 * exception: a gamepad driven from user space (through uinput) answers the
 * upload and removal of its rumble itself, so the call that opens or closes
 * such a pad waits for that driver, which the kernel gives up on after 30
 * seconds.
 */
#ifndef HTC_SENSOR_SDK_H
#define HTC_SENSOR_SDK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define HTC_SENSOR_API __attribute__((visibility("default")))
#else
#define HTC_SENSOR_API
#endif

/* The argument of HTCSensorOpen that asks for the tilt sensor; any other
 * value gives a null handle. */
#define HTC_SENSOR_TILT 1u

/* Where a reading came from (HTCSensorData.source). */
#define HTC_SOURCE_NONE 0u
#define HTC_SOURCE_FILE 1u
#define HTC_SOURCE_IIO 2u
#define HTC_SOURCE_EVDEV_ACCEL 3u
#define HTC_SOURCE_GAMEPAD 4u
#define HTC_SOURCE_POINTER 5u

/* HTCSensorData.flags: set when tiltX came from a working source on this
 * call; clear when the reading is the 0 given for a missing or broken one. */
#define HTC_FLAG_LIVE 0x01u

/* The data record, 20 bytes, little-endian, no padding.
 *
 * tiltX is the sideways acceleration in thousandths of g (mg), positive when
 * the device's right edge is lower than its left, so that something rolling
 * freely goes toward positive tiltX. tiltY is the same along the long axis,
 * positive when the top edge is lower. A gamepad's stick gives +-600 at full
 * deflection (right, and up, positive); the pointer gives +-600 at the edges
 * of the screen (right, and up, positive). */
typedef struct HTCSensorData {
  int16_t tiltX;     /* offset 0: sideways reading, mg */
  int16_t tiltY;     /* offset 2: lengthways reading, mg; 0 when unknown */
  uint8_t source;    /* offset 4: HTC_SOURCE_* of this reading */
  uint8_t flags;     /* offset 5: HTC_FLAG_* */
  uint16_t reserved; /* offset 6: 0 */
  uint32_t sequence; /* offset 8: calls of HTCSensorGetDataOutput on this handle */
  uint8_t spare[8];  /* offset 12: 0 */
} HTCSensorData;

/* Opens the tilt sensor (sensor HTC_SENSOR_TILT). Returns the handle that
 * the other two calls take, or null for another sensor or when too many
 * handles are open. Opening succeeds even when no source works yet. */
HTC_SENSOR_API void* HTCSensorOpen(uint32_t sensor);

/* Fills *data with the current reading. Returns 1, or 0 (and fills nothing)
 * for a null record or a handle that is not open. */
HTC_SENSOR_API uint32_t HTCSensorGetDataOutput(void* handle, HTCSensorData* data);

/* Plays a short, light rumble on the source's device: a gamepad with force
 * feedback (FF_RUMBLE) whose node the user may write. Returns 1 when it was
 * played, else 0: another source, a pad without rumble or opened read-only,
 * a handle that is not open. Never blocks. */
HTC_SENSOR_API uint32_t HTCSensorRumble(void* handle);

/* Closes the handle and everything it holds open. Unknown handles are ignored. */
HTC_SENSOR_API void HTCSensorClose(void* handle);

#ifdef __cplusplus
}
#endif

#endif
