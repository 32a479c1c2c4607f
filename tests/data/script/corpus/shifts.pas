{ shifts count modulo 32; shr is logical; the bit operations work on 32 bits }
var x, n;
begin
  x := 1; n := 33;
  PrintLn(x shl n);
  n := 32;
  PrintLn(x shl n);
  n := 31;
  PrintLn(x shl n);
  x := -1; n := 28;
  PrintLn(x shr n);
  n := 36;
  PrintLn(x shr n);
  x := 1;
  PrintLn(x shl 33);
  x := 255;
  PrintLn(x and 15);
  PrintLn(x or 256);
  PrintLn(x xor 1);
  PrintLn(not x);
  x := 1;
  x := x shl 33;
  PrintLn(x);
end.
