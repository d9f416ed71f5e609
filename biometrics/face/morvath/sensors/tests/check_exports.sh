#!/bin/sh
# Checks that libmirdane_sensors exports the qelu class interface and nothing
# else. Usage: check_exports.sh path/to/libmirdane_sensors.so
set -eu
lib="$1"
symbols=$(nm -D -C --defined-only "$lib" | cut -d' ' -f3-)

status=0
echo "$symbols" | while IFS= read -r name; do
  case "$name" in
    qelu::*|"std::shared_ptr<qelu::SensorEventsView> qelu::EnableAls<"*|"vtable for qelu::"*) ;;
    *) echo "unexpected export: $name"; exit 1 ;;
  esac
done || status=1

for wanted in \
    "qelu::SensorEventsView::~SensorEventsView()" \
    "qelu::SensorEventConsumer::SensorEventConsumer()" \
    "qelu::SensorEventConsumer::Consume(qelu::SensorEvent)" \
    "qelu::SensorEventConsumer::NotifyProducerReady()" \
    "qelu::SensorEventConsumer::Get(unsigned long) const" \
    "qelu::SensorEventConsumer::IsProducerReady() const" \
    "qelu::SensorEventConsumer::AwaitProducerFor(std::chrono::duration<long, std::ratio<1l, 1000000000l> >) const" \
    "qelu::BinderEventQueueCallback::BinderEventQueueCallback(int, qelu::SensorEventConsumer*)" \
    "qelu::BinderEventQueueCallback::onEvent(aidl::android::hardware::sensors::Event const&)" \
    "qelu::BinderEventQueueCallback::StopConsuming()" \
    "qelu::RealSensorsApi::GetSensorManager()" \
    "qelu::FakeSensorsApi::GetState()" \
    "qelu::FakeSensorsApi::GetSensorManager()" \
    "std::shared_ptr<qelu::SensorEventsView> qelu::EnableAls<qelu::RealSensorsApi>()" \
    "std::shared_ptr<qelu::SensorEventsView> qelu::EnableAls<qelu::FakeSensorsApi>()" \
    "qelu::AwaitSensorDisconnect(std::chrono::duration<long, std::ratio<1l, 1000000000l> >)" \
    "vtable for qelu::SensorEventsView" \
    "vtable for qelu::SensorEventConsumer" \
    "vtable for qelu::BinderEventQueueCallback"; do
  if ! echo "$symbols" | grep -qxF "$wanted"; then
    echo "missing export: $wanted"
    status=1
  fi
done

if [ "$status" -ne 0 ]; then
  echo "exports of $lib:"
  echo "$symbols"
fi
exit "$status"
