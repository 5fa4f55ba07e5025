#!/usr/bin/python3
"""A BlueZ stand-in on a private D-Bus bus for the Bluetooth MIDI library's tests.

Starts a bus and python-dbusmock's BlueZ template on it, adds an adapter and one paired, connected device with the
BLE-MIDI service and its data characteristic, prints "READY <bus address> <device path>", then follows commands
from stdin, one per line, answering "OK" to each:
  value <hex bytes>   the characteristic's Value changes to these bytes (a notification)
  connected <0|1>     the device's Connected property changes
  advertise <address> <name>   an unpaired device is discovered: first without services, then with the MIDI
                      service, then with its name, each a change of its own
  quit                stops the mock and the bus
"""
import os
import subprocess
import sys

import dbus
from dbusmock import DBusTestCase

MIDI_SERVICE = '03b80e5a-ede8-4b33-a751-6ce34ec4c700'
MIDI_DATA = '7772e5db-3868-4112-a1a9-f2669d106bf3'


def main():
    # The mock server is started as "python3 -m dbusmock": the system's Python, which has the module.
    os.environ['PATH'] = '/usr/bin:' + os.environ.get('PATH', '')
    DBusTestCase.start_system_bus()
    mock_process, _ = DBusTestCase.spawn_server_template('bluez5', {}, stdout=subprocess.DEVNULL)
    bus = DBusTestCase.get_dbus(system_bus=True)
    bluez = dbus.Interface(bus.get_object('org.bluez', '/'), 'org.bluez.Mock')
    bluez.AddAdapter('hci0', 'brovane-test')
    device_path = bluez.AddDevice('hci0', '11:22:33:44:55:66', 'Keys')
    device = dbus.Interface(bus.get_object('org.bluez', device_path), 'org.freedesktop.DBus.Mock')
    device.UpdateProperties('org.bluez.Device1', {
        'Paired': dbus.Boolean(True, variant_level=1),
        'Connected': dbus.Boolean(True, variant_level=1),
        'ServicesResolved': dbus.Boolean(True, variant_level=1),
        'UUIDs': dbus.Array([MIDI_SERVICE], signature='s', variant_level=1),
    })
    root = dbus.Interface(bus.get_object('org.bluez', '/'), 'org.freedesktop.DBus.Mock')
    service_path = device_path + '/service0010'
    root.AddObject(service_path, 'org.bluez.GattService1', {
        'UUID': dbus.String(MIDI_SERVICE),
        'Device': dbus.ObjectPath(device_path),
        'Primary': dbus.Boolean(True),
    }, [])
    characteristic_path = service_path + '/char0011'
    root.AddObject(characteristic_path, 'org.bluez.GattCharacteristic1', {
        'UUID': dbus.String(MIDI_DATA),
        'Service': dbus.ObjectPath(service_path),
        'Value': dbus.Array([], signature='y'),
        'Notifying': dbus.Boolean(False),
        'Flags': dbus.Array(['read', 'write-without-response', 'notify'], signature='s'),
    }, [
        ('ReadValue', 'a{sv}', 'ay', 'ret = dbus.Array([], signature="y")'),
        ('StartNotify', '', '', ''),
        ('StopNotify', '', '', ''),
    ])
    characteristic = dbus.Interface(bus.get_object('org.bluez', characteristic_path), 'org.freedesktop.DBus.Mock')

    address = os.environ['DBUS_SYSTEM_BUS_ADDRESS']
    print('READY', address, device_path, flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == 'value':
            value = dbus.Array([dbus.Byte(int(b, 16)) for b in words[1:]], signature='y', variant_level=1)
            characteristic.UpdateProperties('org.bluez.GattCharacteristic1', {'Value': value})
        elif words[0] == 'connected':
            device.UpdateProperties('org.bluez.Device1', {
                'Connected': dbus.Boolean(words[1] == '1', variant_level=1)})
        elif words[0] == 'advertise':
            path = bluez.AddDevice('hci0', words[1], '')
            found = dbus.Interface(bus.get_object('org.bluez', path), 'org.freedesktop.DBus.Mock')
            found.UpdateProperties('org.bluez.Device1', {
                'UUIDs': dbus.Array([MIDI_SERVICE], signature='s', variant_level=1)})
            found.UpdateProperties('org.bluez.Device1', {'Name': dbus.String(words[2], variant_level=1)})
        elif words[0] == 'quit':
            break
        print('OK', flush=True)
    mock_process.terminate()
    mock_process.wait()
    DBusTestCase.stop_dbus(DBusTestCase.system_bus_pid)


if __name__ == '__main__':
    main()
