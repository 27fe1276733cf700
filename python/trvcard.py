"""The TRV8100 card library from Python, over libtrvcard.so with ctypes.

    import trvcard
    with trvcard.Card() as card:          # raises trvcard.CardError on failure
        if card.on_hook(0): ...
        key = card.key(0)                 # '0'-'9', 'A'-'D', '*', '#' or None
        cid = card.caller_id(0)           # CallerId or None

The library is found from the environment variable TRVCARD_LIBRARY (a path),
else by ctypes.util.find_library("trvcard"), else as libtrvcard.so.1 on the
loader's path (LD_LIBRARY_PATH). One card per process, channels 0 and 1;
another channel raises ValueError. No call waits, except that the monitor
descriptor is for select()/poll() to wait on.
"""

import ctypes
import ctypes.util
import os
from typing import NamedTuple, Optional

__all__ = ["Card", "CardError", "CallerId", "MONITOR_PACKET_SIZE", "library_version"]

MONITOR_PACKET_SIZE = 136
_NO_KEY = 0xFF
_KEY_NAMES = "0123456789ABCD*#"
_ERROR_TEXT_SIZE = 1024
_CID_TIME_SIZE, _CID_NUMBER_SIZE, _CID_NAME_SIZE = 94, 513, 94
# Caller-ID names from Chinese exchanges are GBK; ASCII reads the same in it.
_CID_ENCODING = "gbk"

_u32 = ctypes.c_uint32
_SIGNATURES = {
    "trv_version": (_u32, []),
    "trv_begin_card": (ctypes.c_int, []),
    "trv_end_card": (ctypes.c_int, []),
    "trv_get_error_text": (ctypes.c_size_t, [ctypes.c_char_p, ctypes.c_size_t]),
    "trv_get_all_sound_device_num": (_u32, []),
    "trv_get_sys_sound_device_num": (_u32, []),
    "trv_get_usb_sound_device_num": (_u32, []),
    "trv_get_hook_state": (ctypes.c_int, [_u32]),
    "trv_get_ring_state": (ctypes.c_int, [_u32]),
    "trv_detect_line": (ctypes.c_int, [_u32]),
    "trv_get_voice_active_value": (ctypes.c_uint16, [_u32]),
    "trv_get_lost_audio_count": (_u32, [_u32]),
    "trv_get_dtmf_digit": (ctypes.c_int, [_u32]),
    "trv_clear_dtmf": (None, [_u32]),
    "trv_clear_cid": (None, [_u32]),
    "trv_get_caller_id": (ctypes.c_int, [_u32, ctypes.c_char_p, ctypes.c_size_t,
                                         ctypes.c_char_p, ctypes.c_size_t,
                                         ctypes.c_char_p, ctypes.c_size_t]),
    "trv_start_monitor": (None, [_u32]),
    "trv_stop_monitor": (None, []),
    "trv_open_play_file": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_int32]),
    "trv_close_play_file": (None, []),
    "trv_is_play_file_end": (ctypes.c_int, []),
    "trv_open_record_file": (ctypes.c_int, [_u32, ctypes.c_char_p]),
    "trv_close_record_file": (None, [_u32]),
    "trv_net_monitor_on": (ctypes.c_int, [_u32]),
    "trv_net_monitor_off": (None, [_u32]),
    "trv_net_monitor_fd": (ctypes.c_int, [_u32]),
    "trv_net_monitor_read": (ctypes.c_int, [_u32, ctypes.c_char_p]),
}

_library = None


def _lib():
    """Loads libtrvcard once and declares its functions."""
    global _library
    if _library is None:
        path = (os.environ.get("TRVCARD_LIBRARY") or ctypes.util.find_library("trvcard")
                or "libtrvcard.so.1")
        library = ctypes.CDLL(path)
        for name, (restype, argtypes) in _SIGNATURES.items():
            function = getattr(library, name)
            function.restype = restype
            function.argtypes = argtypes
        _library = library
    return _library


def library_version() -> str:
    """The loaded library's version, e.g. "1.0.0"."""
    word = _lib().trv_version()
    return f"{word >> 16}.{(word >> 8) & 0xFF}.{word & 0xFF}"


class CardError(Exception):
    """The card did not start; `text` is the card's error text."""

    def __init__(self, text: str):
        super().__init__(text.strip() or "the card did not start")
        self.text = text


class CallerId(NamedTuple):
    """A caller ID: the texts decoded from GBK (undecodable bytes replaced),
    and the bytes as the line sent them."""
    time: str      # "MMDDhhmm", empty for a number sent as keys
    number: str
    name: str
    time_bytes: bytes
    number_bytes: bytes
    name_bytes: bytes


def _channel(channel: int) -> int:
    if channel not in (0, 1):
        raise ValueError(f"channel {channel!r}: the box has channels 0 and 1")
    return channel


class Card:
    """The process's card. Use it as a context manager, or start() and stop()."""

    def start(self) -> "Card":
        """Brings the card up; raises CardError with the reason when it fails."""
        if _lib().trv_begin_card() != 1:
            raise CardError(self.error_text())
        return self

    def stop(self) -> None:
        _lib().trv_end_card()

    def __enter__(self) -> "Card":
        return self.start()

    def __exit__(self, *exc_info) -> None:
        self.stop()

    @staticmethod
    def error_text() -> str:
        """The last start's error text (one blank after a good start)."""
        buffer = ctypes.create_string_buffer(_ERROR_TEXT_SIZE)
        _lib().trv_get_error_text(buffer, _ERROR_TEXT_SIZE)
        return buffer.value.decode("utf-8", "replace")

    # Device counts found at card start.
    @staticmethod
    def all_sound_devices() -> int:
        return _lib().trv_get_all_sound_device_num()

    @staticmethod
    def sys_sound_devices() -> int:
        return _lib().trv_get_sys_sound_device_num()

    @staticmethod
    def usb_sound_devices() -> int:
        return _lib().trv_get_usb_sound_device_num()

    # Channel queries; none waits.
    def on_hook(self, channel: int) -> bool:
        return _lib().trv_get_hook_state(_channel(channel)) == 1

    def ringing(self, channel: int) -> bool:
        """True once for each ring detected since the last call."""
        return _lib().trv_get_ring_state(_channel(channel)) == 1

    def line_present(self, channel: int) -> bool:
        return _lib().trv_detect_line(_channel(channel)) == 1

    def voice_value(self, channel: int) -> int:
        return _lib().trv_get_voice_active_value(_channel(channel))

    def lost_audio(self, channel: int) -> int:
        """20 ms buffers of audio lost since the card started."""
        return _lib().trv_get_lost_audio_count(_channel(channel))

    def dtmf_digit(self, channel: int) -> Optional[int]:
        """The next key's code (0-9, 10-13 for A-D, 14 '*', 15 '#'), or None."""
        code = _lib().trv_get_dtmf_digit(_channel(channel))
        return None if code == _NO_KEY else code

    def key(self, channel: int) -> Optional[str]:
        """The next key as its character, or None."""
        code = self.dtmf_digit(channel)
        return None if code is None else _KEY_NAMES[code & 0x0F]

    def clear_dtmf(self, channel: int) -> None:
        _lib().trv_clear_dtmf(_channel(channel))

    def clear_cid(self, channel: int) -> None:
        _lib().trv_clear_cid(_channel(channel))

    def caller_id(self, channel: int) -> Optional[CallerId]:
        """The caller ID that has arrived on the line (and is consumed), or None."""
        time = ctypes.create_string_buffer(_CID_TIME_SIZE)
        number = ctypes.create_string_buffer(_CID_NUMBER_SIZE)
        name = ctypes.create_string_buffer(_CID_NAME_SIZE)
        if _lib().trv_get_caller_id(_channel(channel), time, _CID_TIME_SIZE, number,
                                    _CID_NUMBER_SIZE, name, _CID_NAME_SIZE) != 1:
            return None
        raw = (time.value, number.value, name.value)
        return CallerId(*(b.decode(_CID_ENCODING, "replace") for b in raw), *raw)

    # The speaker, play and record files.
    def start_monitor(self, channel: int) -> None:
        _lib().trv_start_monitor(_channel(channel))

    def stop_monitor(self) -> None:
        _lib().trv_stop_monitor()

    def open_play_file(self, name, offset: int = 0) -> bool:
        return _lib().trv_open_play_file(os.fsencode(name), offset) == 1

    def close_play_file(self) -> None:
        _lib().trv_close_play_file()

    def play_file_end(self) -> bool:
        return _lib().trv_is_play_file_end() == 1

    def open_record_file(self, channel: int, name) -> bool:
        return _lib().trv_open_record_file(_channel(channel), os.fsencode(name)) == 1

    def close_record_file(self, channel: int) -> None:
        _lib().trv_close_record_file(_channel(channel))

    # The network monitor: a descriptor readable once per 136-byte packet.
    def net_monitor_on(self, channel: int) -> int:
        """Starts the line's feed; returns the descriptor to select() on."""
        fd = _lib().trv_net_monitor_on(_channel(channel))
        if fd < 0:
            raise OSError(f"the monitor feed of line {channel} cannot be started")
        return fd

    def net_monitor_off(self, channel: int) -> None:
        _lib().trv_net_monitor_off(_channel(channel))

    def read_monitor_packet(self, channel: int) -> Optional[bytes]:
        """One waiting packet (four 34-byte records), or None."""
        packet = ctypes.create_string_buffer(MONITOR_PACKET_SIZE)
        if _lib().trv_net_monitor_read(_channel(channel), packet) != 1:
            return None
        return packet.raw
