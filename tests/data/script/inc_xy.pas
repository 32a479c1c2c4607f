x
y