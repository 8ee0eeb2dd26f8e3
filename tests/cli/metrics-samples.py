#!/usr/bin/python3
# Reads a page of metrics in the Prometheus text format with the Prometheus client's own
# parser, which refuses a page that breaks the format, and prints its samples as one JSON
# array: [{"name", "type", "labels", "value"}], in the page's order.
import json
import sys

from prometheus_client.parser import text_string_to_metric_families

with open(sys.argv[1], encoding="utf-8") as page:
    text = page.read()
samples = []
for family in text_string_to_metric_families(text):
    for sample in family.samples:
        samples.append({"name": sample.name, "type": family.type,
                        "labels": sample.labels, "value": sample.value})
print(json.dumps(samples))
