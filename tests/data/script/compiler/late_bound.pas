var v, r;
begin
  r := Foo(v);
  r := Foo(v + 0);
  Obj.Prop := 5;
  r := Obj.Items[1].Name;
  v := [1, 'two', v];
  r := v[0];
  v[1] := 3;
  out hello world
end.
